# The WebView2 SDK for the Windows build: the NuGet package Microsoft.Web.WebView2, restored by
# NuGet's own client from distribucion/windows/webview2/ (version pinned in the project, content
# hash in its packages.lock.json, restored in locked mode so NuGet refuses any other bytes). Only
# the headers and the x64 loader are used; nothing of the package is committed. Needs the .NET SDK
# (`dotnet`) at configure time, and a NuGet source as the machine configures it.
#
# Gives:
#   ZENTH_WEBVIEW2_INCLUDE  WebView2.h, WebView2EnvironmentOptions.h and the EventToken.h that
#                           mingw-w64 needs (see launcher/platform/win32/webview2.h)
#   ZENTH_WEBVIEW2_LOADER   the x64 WebView2Loader.dll, shipped beside the executable

set(ZENTH_WEBVIEW2_CACHE "${CMAKE_BINARY_DIR}/nuget" CACHE PATH
    "NuGet packages folder the WebView2 SDK is restored into (may live outside the build, shared between builds)")

set(_proyecto "${CMAKE_SOURCE_DIR}/distribucion/windows/webview2")
file(STRINGS "${_proyecto}/webview2.csproj" _referencia REGEX "Microsoft\\.Web\\.WebView2\" Version=")
string(REGEX REPLACE ".*Version=\"\\[([0-9.]+)\\]\".*" "\\1" ZENTH_WEBVIEW2_VERSION "${_referencia}")
if(NOT ZENTH_WEBVIEW2_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "No pinned Microsoft.Web.WebView2 version in ${_proyecto}/webview2.csproj")
endif()

set(_sdk "${ZENTH_WEBVIEW2_CACHE}/microsoft.web.webview2/${ZENTH_WEBVIEW2_VERSION}")
if(NOT EXISTS "${_sdk}/build/native/include/WebView2.h" OR NOT EXISTS "${_sdk}/build/native/x64/WebView2Loader.dll")
  find_program(ZENTH_DOTNET dotnet REQUIRED)
  # Restored from a copy in the build folder, so the restore's own files (obj/) stay out of the
  # source tree.
  set(_restauracion "${CMAKE_BINARY_DIR}/webview2-restore")
  file(COPY "${_proyecto}/webview2.csproj" "${_proyecto}/packages.lock.json" DESTINATION "${_restauracion}")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${ZENTH_WEBVIEW2_VERSION} with dotnet restore --locked-mode")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            "${ZENTH_DOTNET}" restore "${_restauracion}/webview2.csproj" --locked-mode
            --packages "${ZENTH_WEBVIEW2_CACHE}"
    RESULT_VARIABLE _codigo OUTPUT_VARIABLE _salida ERROR_VARIABLE _salida)
  if(NOT _codigo EQUAL 0 OR NOT EXISTS "${_sdk}/build/native/include/WebView2.h")
    message(FATAL_ERROR "dotnet restore of the WebView2 SDK failed:\n${_salida}")
  endif()
endif()

set(ZENTH_WEBVIEW2_INCLUDE "${CMAKE_BINARY_DIR}/webview2-include")
file(COPY "${_sdk}/build/native/include/WebView2.h" "${_sdk}/build/native/include/WebView2EnvironmentOptions.h"
     DESTINATION "${ZENTH_WEBVIEW2_INCLUDE}")
file(CONFIGURE OUTPUT "${ZENTH_WEBVIEW2_INCLUDE}/EventToken.h"
     CONTENT "// WebView2.h asks for EventToken.h; mingw-w64 names it eventtoken.h.\n#include <eventtoken.h>\n")
set(ZENTH_WEBVIEW2_LOADER "${_sdk}/build/native/x64/WebView2Loader.dll")
