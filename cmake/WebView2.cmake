# The WebView2 SDK for the Windows build, restored from NuGet by the .NET SDK's ordinary
# `dotnet restore` of tools/webview2/webview2.csproj (which pins the version). Nothing of the
# package is committed. Restored once into ZENTH_WEBVIEW2_CACHE; later configures reuse it.
#
# Gives:
#   ZENTH_WEBVIEW2_INCLUDE  WebView2.h, WebView2EnvironmentOptions.h and the EventToken.h that
#                           mingw-w64 needs (see launcher/platform/win32/webview2.h)
#   ZENTH_WEBVIEW2_LOADER   the x64 WebView2Loader.dll, shipped beside the executable

set(ZENTH_WEBVIEW2_CACHE "${CMAKE_BINARY_DIR}/webview2" CACHE PATH
    "Folder where NuGet restores the WebView2 SDK (may live outside the build, shared between builds)")

set(_proyecto "${CMAKE_SOURCE_DIR}/tools/webview2/webview2.csproj")
file(READ "${_proyecto}" _texto)
if(NOT _texto MATCHES "Include=\"Microsoft\\.Web\\.WebView2\" Version=\"\\[([0-9.]+)\\]\"")
  message(FATAL_ERROR "${_proyecto} must pin Microsoft.Web.WebView2 to one version: Version=\"[x.y.z]\"")
endif()
set(ZENTH_WEBVIEW2_VERSION "${CMAKE_MATCH_1}")
set(_sdk "${ZENTH_WEBVIEW2_CACHE}/paquetes/microsoft.web.webview2/${ZENTH_WEBVIEW2_VERSION}")

if(NOT EXISTS "${_sdk}/build/native/include/WebView2.h" OR NOT EXISTS "${_sdk}/build/native/x64/WebView2Loader.dll")
  find_program(ZENTH_DOTNET dotnet)
  if(NOT ZENTH_DOTNET)
    message(FATAL_ERROR "The Windows build needs the .NET SDK (dotnet) to restore the WebView2 SDK")
  endif()
  # Restored from a copy, so that restore's obj/ folder is not written into the source tree.
  set(_copia "${ZENTH_WEBVIEW2_CACHE}/proyecto")
  file(MAKE_DIRECTORY "${_copia}")
  configure_file("${_proyecto}" "${_copia}/webview2.csproj" COPYONLY)
  message(STATUS "Restoring Microsoft.Web.WebView2 ${ZENTH_WEBVIEW2_VERSION} with dotnet")
  execute_process(
    COMMAND "${ZENTH_DOTNET}" restore "${_copia}/webview2.csproj" --packages "${ZENTH_WEBVIEW2_CACHE}/paquetes"
    RESULT_VARIABLE _resultado
    OUTPUT_VARIABLE _salida
    ERROR_VARIABLE _salida
    TIMEOUT 600)
  if(NOT _resultado EQUAL 0 OR NOT EXISTS "${_sdk}/build/native/include/WebView2.h")
    message(FATAL_ERROR "dotnet restore of the WebView2 SDK failed (${_resultado}):\n${_salida}")
  endif()
endif()

set(ZENTH_WEBVIEW2_INCLUDE "${CMAKE_BINARY_DIR}/webview2-include")
file(COPY "${_sdk}/build/native/include/WebView2.h" "${_sdk}/build/native/include/WebView2EnvironmentOptions.h"
     DESTINATION "${ZENTH_WEBVIEW2_INCLUDE}")
file(CONFIGURE OUTPUT "${ZENTH_WEBVIEW2_INCLUDE}/EventToken.h"
     CONTENT "// WebView2.h asks for EventToken.h; mingw-w64 names it eventtoken.h.\n#include <eventtoken.h>\n")
set(ZENTH_WEBVIEW2_LOADER "${_sdk}/build/native/x64/WebView2Loader.dll")
