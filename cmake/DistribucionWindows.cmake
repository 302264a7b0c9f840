# The Windows release, for the zenth-launcher target: resources in the executable (icon, manifest,
# version), WebView2Loader.dll beside it in the dist folder, and two packages of that folder: a
# zip and a per-user installer (NSIS). Needs ZENTH_DIST and, from cmake/WebView2.cmake,
# ZENTH_WEBVIEW2_LOADER.
#
# Tools: rsvg-convert (librsvg2-bin) and icotool (icoutils) turn the logo into the icon; makensis
# (nsis) builds the installer.

find_program(ZENTH_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ZENTH_ICOTOOL icotool REQUIRED)
find_program(ZENTH_MAKENSIS makensis REQUIRED)

# The launcher's version is defined once, in launcher/constantes.h; the resources repeat it.
file(STRINGS "${CMAKE_SOURCE_DIR}/launcher/constantes.h" _linea REGEX "VERSION_LAUNCHER = \"[0-9]+\\.[0-9]+\\.[0-9]+\"")
if(NOT _linea MATCHES "\"([0-9]+)\\.([0-9]+)\\.([0-9]+)\"")
  message(FATAL_ERROR "VERSION_LAUNCHER not found in launcher/constantes.h")
endif()
set(ZENTH_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(ZENTH_VERSION_RC "${ZENTH_VERSION}.0")
set(ZENTH_VERSION_COMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")

set(_recursos "${CMAKE_BINARY_DIR}/recursos-windows")
set(_logo "${CMAKE_SOURCE_DIR}/UI/img/logo.svg")
set(ZENTH_ICONO "${_recursos}/zenth-launcher.ico")
set(ZENTH_MANIFIESTO "${_recursos}/zenth-launcher.manifest")

# The icon: the logo drawn at each size Windows asks for; 256 stays PNG inside the .ico, as
# Windows expects of that size.
set(_pngs)
foreach(_lado 16 20 24 32 40 48 64 128)
  list(APPEND _pngs "${_recursos}/logo-${_lado}.png")
endforeach()
set(_png_256 "${_recursos}/logo-256.png")
set(_ordenes)
foreach(_png IN LISTS _pngs _png_256)
  string(REGEX MATCH "[0-9]+\\.png$" _lado "${_png}")
  string(REPLACE ".png" "" _lado "${_lado}")
  list(APPEND _ordenes COMMAND "${ZENTH_RSVG_CONVERT}" -w ${_lado} -h ${_lado} -o "${_png}" "${_logo}")
endforeach()
add_custom_command(
  OUTPUT "${ZENTH_ICONO}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_recursos}"
  ${_ordenes}
  COMMAND "${ZENTH_ICOTOOL}" -c -o "${ZENTH_ICONO}" ${_pngs} -r "${_png_256}"
  DEPENDS "${_logo}"
  COMMENT "Drawing the launcher's icon from UI/img/logo.svg"
  VERBATIM)

configure_file("${CMAKE_SOURCE_DIR}/distribucion/windows/zenth-launcher.manifest" "${ZENTH_MANIFIESTO}" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/distribucion/windows/zenth-launcher.rc.in" "${_recursos}/zenth-launcher.rc" @ONLY)
enable_language(RC)
target_sources(zenth-launcher PRIVATE "${_recursos}/zenth-launcher.rc")
set_source_files_properties("${_recursos}/zenth-launcher.rc" PROPERTIES
  OBJECT_DEPENDS "${ZENTH_ICONO};${ZENTH_MANIFIESTO}")

# The loader ships beside the executable, and beside every test program that opens the window.
add_custom_command(TARGET zenth-launcher POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${ZENTH_WEBVIEW2_LOADER}" "${ZENTH_DIST}/WebView2Loader.dll"
  VERBATIM)

# Packages: build-windows/zenth-launcher-<version>-windows-x64.zip and
# build-windows/zenth-launcher-<version>-instalador.exe.
set(ZENTH_ZIP_WINDOWS "${CMAKE_BINARY_DIR}/zenth-launcher-${ZENTH_VERSION}-windows-x64.zip")
set(ZENTH_INSTALADOR_WINDOWS "${CMAKE_BINARY_DIR}/zenth-launcher-${ZENTH_VERSION}-instalador.exe")
add_custom_target(paquetes_windows ALL
  COMMAND ${CMAKE_COMMAND} -E rm -f "${ZENTH_ZIP_WINDOWS}" "${ZENTH_INSTALADOR_WINDOWS}"
  COMMAND ${CMAKE_COMMAND} -E tar cf "${ZENTH_ZIP_WINDOWS}" --format=zip zenth-launcher.exe WebView2Loader.dll UI
  COMMAND "${ZENTH_MAKENSIS}" -V2 -INPUTCHARSET UTF8 -DVERSION=${ZENTH_VERSION} "-DDIST=${ZENTH_DIST}"
          "-DICONO=${ZENTH_ICONO}" "-DSALIDA=${ZENTH_INSTALADOR_WINDOWS}"
          "${CMAKE_SOURCE_DIR}/distribucion/windows/instalador.nsi"
  WORKING_DIRECTORY "${ZENTH_DIST}"
  BYPRODUCTS "${ZENTH_ZIP_WINDOWS}" "${ZENTH_INSTALADOR_WINDOWS}"
  COMMENT "Packing build-windows/dist as a zip and an installer"
  VERBATIM)
add_dependencies(paquetes_windows zenth-launcher zenth_ui)
