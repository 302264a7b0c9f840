# The WebView2 SDK for the Windows build: the NuGet package Microsoft.Web.WebView2, fetched from
# nuget.org's flat container once into ZENTH_WEBVIEW2_CACHE and checked against a pinned SHA-256
# before anything in it is used. A .nupkg is a zip; only its headers and the x64 loader are needed.
# Nothing of the package is committed.
#
# Gives:
#   ZENTH_WEBVIEW2_INCLUDE  WebView2.h, WebView2EnvironmentOptions.h and the EventToken.h that
#                           mingw-w64 needs (see launcher/platform/win32/webview2.h)
#   ZENTH_WEBVIEW2_LOADER   the x64 WebView2Loader.dll, shipped beside the executable

set(ZENTH_WEBVIEW2_CACHE "${CMAKE_BINARY_DIR}/webview2" CACHE PATH
    "Folder where the WebView2 SDK is fetched to (may live outside the build, shared between builds)")

# Moving to another version means changing both lines: the digest is of the .nupkg as nuget.org
# serves it (the same bytes NuGet's own client verifies against the package's SHA-512).
set(ZENTH_WEBVIEW2_VERSION "1.0.2903.40")
set(_sha256 "ef128016dd1e51c59178c827ed5b8aa3322c57afa8675d930f8109505542ad74")

set(_sdk "${ZENTH_WEBVIEW2_CACHE}/microsoft.web.webview2.${ZENTH_WEBVIEW2_VERSION}")
if(NOT EXISTS "${_sdk}/build/native/include/WebView2.h" OR NOT EXISTS "${_sdk}/build/native/x64/WebView2Loader.dll")
  set(_paquete "${ZENTH_WEBVIEW2_CACHE}/microsoft.web.webview2.${ZENTH_WEBVIEW2_VERSION}.nupkg")
  set(_url "https://api.nuget.org/v3-flatcontainer/microsoft.web.webview2/${ZENTH_WEBVIEW2_VERSION}/microsoft.web.webview2.${ZENTH_WEBVIEW2_VERSION}.nupkg")
  message(STATUS "Fetching Microsoft.Web.WebView2 ${ZENTH_WEBVIEW2_VERSION} from nuget.org")
  file(DOWNLOAD "${_url}" "${_paquete}" EXPECTED_HASH SHA256=${_sha256} TLS_VERIFY ON TIMEOUT 600
       STATUS _estado)
  list(GET _estado 0 _codigo)
  if(NOT _codigo EQUAL 0)
    file(REMOVE "${_paquete}")
    message(FATAL_ERROR "Could not fetch the WebView2 SDK from ${_url}: ${_estado}")
  endif()
  # Extracted beside and renamed into place, so an interrupted extraction is never taken for a
  # complete SDK by the next configure.
  file(REMOVE_RECURSE "${_sdk}.parcial")
  file(ARCHIVE_EXTRACT INPUT "${_paquete}" DESTINATION "${_sdk}.parcial"
       PATTERNS "build/native/include/*" "build/native/x64/WebView2Loader.dll")
  file(REMOVE_RECURSE "${_sdk}")
  file(RENAME "${_sdk}.parcial" "${_sdk}")
  file(REMOVE "${_paquete}")
endif()

set(ZENTH_WEBVIEW2_INCLUDE "${CMAKE_BINARY_DIR}/webview2-include")
file(COPY "${_sdk}/build/native/include/WebView2.h" "${_sdk}/build/native/include/WebView2EnvironmentOptions.h"
     DESTINATION "${ZENTH_WEBVIEW2_INCLUDE}")
file(CONFIGURE OUTPUT "${ZENTH_WEBVIEW2_INCLUDE}/EventToken.h"
     CONTENT "// WebView2.h asks for EventToken.h; mingw-w64 names it eventtoken.h.\n#include <eventtoken.h>\n")
set(ZENTH_WEBVIEW2_LOADER "${_sdk}/build/native/x64/WebView2Loader.dll")
