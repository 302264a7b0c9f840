# The Windows build's libraries: cross-built by scripts/dependencias-windows.sh into the prefix
# ZENTH_PREFIJO_WINDOWS (OpenSSL, SDL2, SDL2_mixer, GoogleTest, cpp-httplib's single header,
# nghttp2, libcurl), all static. SDL2_mixer, cpp-httplib and libcurl take the target names that
# pkg-config gives them on Linux, so the rest of the build names one target per library whatever
# the platform.
if(NOT ZENTH_PREFIJO_WINDOWS OR NOT EXISTS "${ZENTH_PREFIJO_WINDOWS}/.completo")
  message(FATAL_ERROR "ZENTH_PREFIJO_WINDOWS must name the prefix that scripts/dependencias-windows.sh "
                      "prints (got '${ZENTH_PREFIJO_WINDOWS}')")
endif()

# A build folder configured before against another prefix (an earlier recipe) would keep linking
# that prefix's libraries: what find_package and find_library found stays in the cache. Anything
# cached that names an earlier prefix is found again. Earlier prefixes: the one remembered below,
# and the one OpenSSL's headers were found in (<prefix>/include), which also tells a folder
# configured before this was remembered.
set(_prefijos_anteriores "${ZENTH_PREFIJO_WINDOWS_CONFIGURADO}")
if(OPENSSL_INCLUDE_DIR)
  get_filename_component(_prefijo "${OPENSSL_INCLUDE_DIR}" DIRECTORY)
  list(APPEND _prefijos_anteriores "${_prefijo}")
endif()
list(REMOVE_DUPLICATES _prefijos_anteriores)
list(REMOVE_ITEM _prefijos_anteriores "${ZENTH_PREFIJO_WINDOWS}" "")
get_cmake_property(_variables_cache CACHE_VARIABLES)
foreach(_anterior IN LISTS _prefijos_anteriores)
  message(STATUS "Windows libraries: ${ZENTH_PREFIJO_WINDOWS} replaces ${_anterior}")
  foreach(_variable IN LISTS _variables_cache)
    get_property(_valor CACHE "${_variable}" PROPERTY VALUE)
    string(FIND "${_valor}" "${_anterior}/" _posicion)
    if(_posicion GREATER_EQUAL 0)
      unset("${_variable}" CACHE)
    endif()
  endforeach()
endforeach()
set(ZENTH_PREFIJO_WINDOWS_CONFIGURADO "${ZENTH_PREFIJO_WINDOWS}" CACHE INTERNAL "The prefix this build folder was configured with")

# One self-contained executable: no MinGW runtime DLLs to ship beside it.
add_link_options(-static)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR "${ZENTH_PREFIJO_WINDOWS}")
find_package(OpenSSL REQUIRED)
# What the static libcrypto needs from Windows (sockets, the certificate store).
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 user32 advapi32)

find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_mixer CONFIG REQUIRED)
add_library(PkgConfig::SDLMIX INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDLMIX INTERFACE SDL2_mixer::SDL2_mixer-static SDL2::SDL2-static)

# libcurl with HTTP/2 (nghttp2) and TLS by the OpenSSL above. Both are static: their headers would
# otherwise declare every function as imported from a DLL. The Windows libraries are what the
# static libcurl calls: sockets, the certificate store (crypt32, for CURLSSLOPT_NATIVE_CA), the
# legacy CryptoAPI hashes (advapi32) and its random numbers (bcrypt). It is built without LDAP,
# IDN and SSPI, so wldap32, normaliz and secur32 are not needed. (The prefix's libcurl.pc and CMake
# files name the folder it was built in, not the prefix: they are not used.)
find_library(ZENTH_LIBCURL NAMES libcurl.a PATHS "${ZENTH_PREFIJO_WINDOWS}/lib" NO_DEFAULT_PATH REQUIRED)
find_library(ZENTH_LIBNGHTTP2 NAMES libnghttp2.a PATHS "${ZENTH_PREFIJO_WINDOWS}/lib" NO_DEFAULT_PATH REQUIRED)
add_library(zenth_nghttp2 STATIC IMPORTED)
set_target_properties(zenth_nghttp2 PROPERTIES IMPORTED_LOCATION "${ZENTH_LIBNGHTTP2}")
add_library(PkgConfig::CURL STATIC IMPORTED)
set_target_properties(PkgConfig::CURL PROPERTIES IMPORTED_LOCATION "${ZENTH_LIBCURL}")
target_include_directories(PkgConfig::CURL INTERFACE "${ZENTH_PREFIJO_WINDOWS}/include")
target_compile_definitions(PkgConfig::CURL INTERFACE CURL_STATICLIB NGHTTP2_STATICLIB)
# The same for every target: programs that do not link libcurl share precompiled headers with ones
# that do (tools/), and GCC refuses a header built with a macro the source lacks.
add_compile_definitions(CURL_STATICLIB NGHTTP2_STATICLIB)
target_link_libraries(PkgConfig::CURL INTERFACE zenth_nghttp2 OpenSSL::SSL OpenSSL::Crypto
                      ws2_32 crypt32 advapi32 bcrypt)

# cpp-httplib comes as its single header, whose code every source that includes it would compile
# again (a good part of their time). Split as Debian's Linux package is: the declarations for
# every source, the code compiled once into a library of its own.
set(ZENTH_HTTPLIB_DIVIDIDO "${CMAKE_BINARY_DIR}/terceros/httplib")
execute_process(
  COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/dividir_httplib.py"
          "${ZENTH_PREFIJO_WINDOWS}/include/httplib.h" "${ZENTH_HTTPLIB_DIVIDIDO}"
  RESULT_VARIABLE _codigo_httplib)
if(NOT _codigo_httplib EQUAL 0)
  message(FATAL_ERROR "could not split ${ZENTH_PREFIJO_WINDOWS}/include/httplib.h")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${ZENTH_PREFIJO_WINDOWS}/include/httplib.h" "${CMAKE_CURRENT_LIST_DIR}/dividir_httplib.py")
add_library(zenth_httplib STATIC "${ZENTH_HTTPLIB_DIVIDIDO}/httplib.cc")
# -I, not -isystem: searched before the prefix's include folder (GoogleTest's, given as -isystem),
# which still holds the single header.
target_include_directories(zenth_httplib PUBLIC "${ZENTH_HTTPLIB_DIVIDIDO}")
target_compile_definitions(zenth_httplib PUBLIC CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(zenth_httplib PUBLIC OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32)
add_library(PkgConfig::HTTPLIB ALIAS zenth_httplib)

# nlohmann-json is header-only and the same for every target: Debian's copy, seen through a folder
# of its own so that no other host header comes into the cross build.
set(ZENTH_JSON_INCLUDE "${CMAKE_BINARY_DIR}/terceros/include")
file(MAKE_DIRECTORY "${ZENTH_JSON_INCLUDE}")
if(NOT EXISTS "${ZENTH_JSON_INCLUDE}/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${ZENTH_JSON_INCLUDE}/nlohmann" SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${ZENTH_JSON_INCLUDE}")

# What the Win32 platform layer calls: COM and WMI, the shell's dialog, the common controls.
# dbghelp: the crash dump (MiniDumpWriteDump).
set(ZENTH_LIBRERIAS_WINDOWS ole32 oleaut32 wbemuuid uuid shell32 comdlg32 user32 advapi32 ws2_32 dbghelp)
