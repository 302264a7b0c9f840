# The Windows release, for the zenth-launcher target: resources in the executable (icon, manifest,
# version), WebView2Loader.dll beside it in the dist folder, and two packages of that folder: a
# zip and a per-user installer (NSIS). Needs ZENTH_DIST and, from cmake/WebView2.cmake,
# ZENTH_WEBVIEW2_LOADER.
#
# What ships is stripped (the debug information stays in build-windows/simbolos/, linked from
# each program by name and checksum, so a crash address from a player can still be read), signed
# with Authenticode when a certificate is configured, listed in build-windows/SHA256SUMS, and the
# launcher gets its update signature (.sig) when an update key is configured.
#
# Tools: rsvg-convert (librsvg2-bin) and icotool (icoutils) turn the logo into the icon; makensis
# (nsis) builds the installer; osslsigncode signs.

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

# --- signing ---------------------------------------------------------------------------------
# The certificate's file, the password's file and the time-stamp server may be cache variables or
# come from the environment at the first configure. The password itself is read from the
# environment (ZENTH_FIRMA_CONTRASENA) when the build runs, or from ZENTH_FIRMA_CONTRASENA_ARCHIVO:
# never from the cache, which is a plain file.
set(ZENTH_FIRMA_PFX "$ENV{ZENTH_FIRMA_PFX}" CACHE FILEPATH
    "Code-signing certificate with its key (PKCS#12); empty: the Windows files are not signed")
set(ZENTH_FIRMA_CONTRASENA_ARCHIVO "$ENV{ZENTH_FIRMA_CONTRASENA_ARCHIVO}" CACHE FILEPATH
    "File holding the certificate's password (else the build's environment gives ZENTH_FIRMA_CONTRASENA)")
set(ZENTH_FIRMA_SELLO "$ENV{ZENTH_FIRMA_SELLO}" CACHE STRING
    "RFC 3161 time-stamp server for the signatures (empty: not time-stamped)")
set(ZENTH_CLAVE_FIRMA_ACTUALIZACION "$ENV{ZENTH_CLAVE_FIRMA_ACTUALIZACION}" CACHE FILEPATH
    "Private Ed25519 key (PEM, zenth-admin claves) that signs the launcher's update; empty: no .sig")

set(ZENTH_SCRIPT_FIRMA "${CMAKE_SOURCE_DIR}/distribucion/windows/firmar-authenticode.sh")
set(ZENTH_ENTORNO_FIRMA)
if(ZENTH_FIRMA_PFX)
  if(NOT EXISTS "${ZENTH_FIRMA_PFX}")
    message(FATAL_ERROR "ZENTH_FIRMA_PFX names no file: ${ZENTH_FIRMA_PFX}")
  endif()
  find_program(ZENTH_OSSLSIGNCODE osslsigncode REQUIRED)
  set(ZENTH_ENTORNO_FIRMA ${CMAKE_COMMAND} -E env "ZENTH_FIRMA_PFX=${ZENTH_FIRMA_PFX}"
      "ZENTH_FIRMA_CONTRASENA_ARCHIVO=${ZENTH_FIRMA_CONTRASENA_ARCHIVO}"
      "ZENTH_FIRMA_SELLO=${ZENTH_FIRMA_SELLO}" "ZENTH_OSSLSIGNCODE=${ZENTH_OSSLSIGNCODE}")
  message(STATUS "Windows release: signed with ${ZENTH_FIRMA_PFX}")
else()
  message(STATUS "Windows release: no certificate (ZENTH_FIRMA_PFX), the programs and installer are unsigned")
endif()

# Stripped and, with a certificate, signed; the debug information first goes to simbolos/.
set(ZENTH_SIMBOLOS "${CMAKE_BINARY_DIR}/simbolos")
function(zenth_binario_publicado destino)
  set(_debug "${ZENTH_SIMBOLOS}/$<TARGET_FILE_NAME:${destino}>.debug")
  set(_orden_firma)
  if(ZENTH_ENTORNO_FIRMA)
    set(_orden_firma COMMAND ${ZENTH_ENTORNO_FIRMA} sh "${ZENTH_SCRIPT_FIRMA}" "$<TARGET_FILE:${destino}>")
  else()
    set(_orden_firma COMMAND ${CMAKE_COMMAND} -E echo "unsigned (no certificate configured): $<TARGET_FILE_NAME:${destino}>")
  endif()
  add_custom_command(TARGET ${destino} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ZENTH_SIMBOLOS}"
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug "$<TARGET_FILE:${destino}>" "${_debug}"
    COMMAND ${CMAKE_OBJCOPY} --strip-all "--add-gnu-debuglink=${_debug}" "$<TARGET_FILE:${destino}>"
    ${_orden_firma}
    VERBATIM)
endfunction()
zenth_binario_publicado(zenth-launcher)

# Packages: build-windows/zenth-launcher-<version>-windows-x64.zip and
# build-windows/zenth-launcher-<version>-instalador.exe; makensis signs the installer and the
# uninstaller inside it through the same script.
set(ZENTH_ZIP_WINDOWS "${CMAKE_BINARY_DIR}/zenth-launcher-${ZENTH_VERSION}-windows-x64.zip")
set(ZENTH_INSTALADOR_WINDOWS "${CMAKE_BINARY_DIR}/zenth-launcher-${ZENTH_VERSION}-instalador.exe")
set(_nsis_firma)
set(_makensis ${ZENTH_MAKENSIS})
if(ZENTH_ENTORNO_FIRMA)
  set(_nsis_firma "-DFIRMAR=${ZENTH_SCRIPT_FIRMA}")
  set(_makensis ${ZENTH_ENTORNO_FIRMA} ${ZENTH_MAKENSIS})
endif()
# The update's signature is made by zenth-admin itself (run under Wine here); Wine reaches this
# machine's files through its Z: drive.
set(_orden_sig)
set(_sig)
if(ZENTH_CLAVE_FIRMA_ACTUALIZACION)
  if(NOT EXISTS "${ZENTH_CLAVE_FIRMA_ACTUALIZACION}")
    message(FATAL_ERROR "ZENTH_CLAVE_FIRMA_ACTUALIZACION names no file: ${ZENTH_CLAVE_FIRMA_ACTUALIZACION}")
  endif()
  set(_sig "${ZENTH_DIST}/zenth-launcher.exe.sig")
  set(_orden_sig COMMAND zenth-admin firmar "Z:${ZENTH_DIST}/zenth-launcher.exe" --clave "Z:${ZENTH_CLAVE_FIRMA_ACTUALIZACION}")
endif()
add_custom_target(paquetes_windows ALL
  COMMAND ${CMAKE_COMMAND} -E rm -f "${ZENTH_ZIP_WINDOWS}" "${ZENTH_INSTALADOR_WINDOWS}" "${ZENTH_DIST}/zenth-launcher.exe.sig"
  COMMAND ${CMAKE_COMMAND} -E tar cf "${ZENTH_ZIP_WINDOWS}" --format=zip zenth-launcher.exe WebView2Loader.dll UI
  COMMAND ${_makensis} -V2 -INPUTCHARSET UTF8 -DVERSION=${ZENTH_VERSION} "-DDIST=${ZENTH_DIST}"
          "-DICONO=${ZENTH_ICONO}" "-DSALIDA=${ZENTH_INSTALADOR_WINDOWS}" ${_nsis_firma}
          "${CMAKE_SOURCE_DIR}/distribucion/windows/instalador.nsi"
  ${_orden_sig}
  COMMAND ${CMAKE_COMMAND} "-DSALIDA=${CMAKE_BINARY_DIR}/SHA256SUMS" "-DBASE=${CMAKE_BINARY_DIR}"
          "-DARCHIVOS=${ZENTH_DIST}/zenth-launcher.exe;${_sig};${ZENTH_ZIP_WINDOWS};${ZENTH_INSTALADOR_WINDOWS}"
          -P "${CMAKE_SOURCE_DIR}/cmake/SumasSha256.cmake"
  WORKING_DIRECTORY "${ZENTH_DIST}"
  BYPRODUCTS "${ZENTH_ZIP_WINDOWS}" "${ZENTH_INSTALADOR_WINDOWS}" "${CMAKE_BINARY_DIR}/SHA256SUMS" ${_sig}
  COMMENT "Packing build-windows/dist as a zip and an installer, with SHA256SUMS"
  VERBATIM)
add_dependencies(paquetes_windows zenth-launcher zenth_ui zenth-admin)
