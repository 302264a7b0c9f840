#!/usr/bin/env bash
# Cross-builds the Windows (x86-64, mingw-w64) libraries the launcher links, from Debian's own
# source packages, into a prefix outside the checkout that later runs reuse:
#   OpenSSL 3.0 (static), SDL2 + SDL2_mixer (static, WAV only), GoogleTest, cpp-httplib's single
#   header, nghttp2 and libcurl (static, on that OpenSSL, HTTP/2 through nghttp2). nlohmann-json is
#   header-only and comes from /usr/include. Every library needs only Windows' own DLLs.
# Prints the prefix on its last line. Run as root (adds a deb-src entry; apt-get source).
#   ZENTH_CACHE_WINDOWS  cache folder (default /var/cache/zenth-windows)
#   JOBS                 parallel build jobs (default: number of cores)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
TOOLCHAIN=$RAIZ/cmake/mingw-w64.cmake
CACHE=${ZENTH_CACHE_WINDOWS:-/var/cache/zenth-windows}
JOBS=${JOBS:-$(nproc)}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Source packages come from the archive the machine already installs from: a deb-src twin of each
# of its Debian entries for the release and its updates (the security archive serves no sources
# here), written into a file of our own. No archive is named here; a machine that reaches Debian
# through a mirror or a proxy gets its sources the same way.
FUENTES=/etc/apt/sources.list.d/zenth-fuentes.sources
fuentes_derivadas() {
  local version
  version=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # deb822 files: each stanza whose Types has "deb" and whose Suites are the release or its
  # updates, with Types turned to deb-src.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$FUENTES" ] || continue
    awk -v version="$version" '
      function volcar() {
        if (tipos ~ /(^| )deb( |$)/ && suites != "" && uris != "" && enabled !~ /^[Nn]o/) {
          n = split(suites, s, " "); quedan = ""
          for (i = 1; i <= n; i++)
            if (s[i] == version || s[i] == version "-updates") quedan = quedan " " s[i]
          if (quedan != "") {
            print "Types: deb-src"; print "URIs:" uris; print "Suites:" quedan
            print "Components:" componentes
            if (firma != "") print "Signed-By:" firma
            print ""
          }
        }
        tipos = uris = suites = componentes = firma = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { volcar(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); tipos = $0; next }
      /^URIs:/ { sub(/^URIs:/, ""); uris = $0; next }
      /^Suites:/ { sub(/^Suites:/, ""); suites = $0; next }
      /^Components:/ { sub(/^Components:/, ""); componentes = $0; next }
      /^Signed-By:/ { sub(/^Signed-By:/, ""); firma = $0; next }
      /^Enabled:/ { sub(/^Enabled:[ \t]*/, ""); enabled = $0; next }
      END { volcar() }' "$f"
  done
  # One-line lists: "deb [options] URI suite components..." becomes the same with deb-src.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v version="$version" '
      $1 == "deb" {
        i = 2
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        suite = $(i + 1)
        if (suite == version || suite == version "-updates") { $1 = "deb-src"; print }
      }' "$f" | sed 's/^/# one-line: /'
  done
}
if [ ! -f "$FUENTES" ]; then
  derivadas=$(fuentes_derivadas)
  # One-line entries cannot go into a deb822 file: they get a list file of their own.
  lineas=$(printf '%s\n' "$derivadas" | sed -n 's/^# one-line: //p')
  estrofas=$(printf '%s\n' "$derivadas" | grep -v '^# one-line: ' || true)
  if [ -z "$lineas" ] && [ -z "$(printf '%s' "$estrofas" | tr -d '[:space:]')" ]; then
    echo "[ERROR] no Debian package source for $(. /etc/os-release && echo "$VERSION_CODENAME") among the machine's apt sources" >&2
    exit 1
  fi
  if [ -n "$lineas" ]; then printf '%s\n' "$lineas" | $SUDO tee "${FUENTES%.sources}.list" >/dev/null; fi
  # The deb822 file is written even when empty: it marks the derivation as done.
  printf '%s\n' "$estrofas" | $SUDO tee "$FUENTES" >/dev/null
  $SUDO apt-get update -qq
fi

version_fuente() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -1
}
V_OPENSSL=$(version_fuente openssl)
V_SDL=$(version_fuente libsdl2)
V_MIXER=$(version_fuente libsdl2-mixer)
V_HTTPLIB=$(version_fuente cpp-httplib)
V_NGHTTP2=$(version_fuente nghttp2)
V_CURL=$(version_fuente curl)
V_GTEST=$(dpkg-query -W -f='${Version}' googletest)
V_GCC=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
for v in V_OPENSSL V_SDL V_MIXER V_HTTPLIB V_NGHTTP2 V_CURL V_GTEST V_GCC; do
  if [ -z "${!v}" ]; then echo "[ERROR] $v: version not found" >&2; exit 1; fi
done
# The key changes with any library version, the compiler, or RECETA: raise it whenever the way
# the libraries are built here changes.
RECETA=3
CLAVE="openssl-${V_OPENSSL}_sdl2-${V_SDL}_mixer-${V_MIXER}_httplib-${V_HTTPLIB}_nghttp2-${V_NGHTTP2}_curl-${V_CURL}"
CLAVE="${CLAVE}_gtest-${V_GTEST}_gcc-${V_GCC}_receta-${RECETA}"
CLAVE=${CLAVE//[^A-Za-z0-9._+-]/_}
PREFIJO=$CACHE/$CLAVE
if [ -f "$PREFIJO/.completo" ]; then
  echo "$PREFIJO"
  exit 0
fi

# An interrupted run resumes where it stopped: each library leaves a mark once installed.
$SUDO mkdir -p "$CACHE"
TRABAJO=$CACHE/$CLAVE.trabajo
DESTINO=$TRABAJO/prefijo
mkdir -p "$DESTINO"
cd "$TRABAJO"
hecho() { [ -f "$TRABAJO/.$1" ]; }
marcar() { touch "$TRABAJO/.$1"; }
if ! hecho fuentes; then
  echo "[deps] sources into $TRABAJO"
  apt-get source -qq --download-only openssl libsdl2 libsdl2-mixer cpp-httplib nghttp2 curl >/dev/null
  # apt-get has checked every file against the signed index; dpkg-source has no keyring here.
  for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done
  marcar fuentes
fi
# The unpacked source folder of a package: its name, a dash, then the version's digits.
dir_de() { find . -maxdepth 1 -type d -name "$1-[0-9]*" | head -1; }

if ! hecho openssl; then
  inicio=$SECONDS
  echo "[deps] OpenSSL $V_OPENSSL"
  # no-autoload-config: OpenSSL would otherwise read openssl.cnf, from OPENSSL_CONF or the folder
  # compiled in, at its first use (the first digest). That folder is a path of this machine, on
  # Windows a folder of the current drive's root ("C:\var\cache\..."), which any user there may
  # create; its file could load any DLL into the launcher as an engine or a provider.
  (cd "$(dir_de openssl)" &&
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- no-shared no-tests no-autoload-config \
      --prefix="$DESTINO" --libdir=lib >/dev/null &&
    make -s -j"$JOBS" build_libs >/dev/null 2>&1 &&
    make -s install_dev >/dev/null)
  marcar openssl
  echo "[deps] OpenSSL: $((SECONDS - inicio)) s"
fi

cmake_cruzado() {
  local fuente=$1 construccion=$2
  shift 2
  cmake -S "$fuente" -B "$construccion" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZENTH_PREFIJO_WINDOWS="$DESTINO" \
    -DCMAKE_INSTALL_PREFIX="$DESTINO" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$construccion" -j"$JOBS" >/dev/null
  cmake --install "$construccion" >/dev/null
}

inicio=$SECONDS
if ! hecho sdl2; then
  echo "[deps] SDL2 $V_SDL"
  cmake_cruzado "$(dir_de libsdl2)" sdl2-build -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  marcar sdl2
fi
echo "[deps] SDL2_mixer $V_MIXER (WAV only)"
cmake_cruzado "$(dir_de libsdl2-mixer)" mixer-build -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF \
  -DSDL2MIXER_MP3=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON \
  -DSDL2MIXER_INSTALL=ON -DCMAKE_PREFIX_PATH="$DESTINO"
echo "[deps] SDL2 + SDL2_mixer: $((SECONDS - inicio)) s"

inicio=$SECONDS
echo "[deps] GoogleTest $V_GTEST"
cmake_cruzado /usr/src/googletest gtest-build -Dgtest_disable_pthreads=OFF
echo "[deps] GoogleTest: $((SECONDS - inicio)) s"

inicio=$SECONDS
if ! hecho nghttp2; then
  echo "[deps] nghttp2 $V_NGHTTP2"
  # mingw has both clock_gettime and GetTickCount64, and this nghttp2 cannot be built with both.
  # The library uses none of the packages its programs look for; the prefix's OpenSSL would only
  # be found to warn that it has no QUIC.
  cmake_cruzado "$(dir_de nghttp2)" nghttp2-build -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON \
    -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DENABLE_FAILMALLOC=OFF -DHAVE_CLOCK_GETTIME=0 \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON
  marcar nghttp2
  echo "[deps] nghttp2: $((SECONDS - inicio)) s"
fi

# libcurl for the community service: TLS by the OpenSSL above (the launcher asks it to trust
# Windows' certificate store), HTTP/2 by nghttp2, HTTP and HTTPS only. No CA bundle or folder is
# compiled in: trust is always what the launcher sets. No compression (files are taken as sent),
# no IDN, no public-suffix list, no LDAP, SSH or Kerberos. It does not ask OpenSSL to read
# openssl.cnf either (an explicit request, which OpenSSL's no-autoload-config above does not stop).
inicio=$SECONDS
if ! hecho curl; then
  echo "[deps] curl $V_CURL"
  cmake_cruzado "$(dir_de curl)" curl-build -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=TRUE -DOPENSSL_ROOT_DIR="$DESTINO" \
    -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON \
    -DUSE_NGHTTP2=ON -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF
  marcar curl
  echo "[deps] curl: $((SECONDS - inicio)) s"
fi

# Debian's installed httplib.h declares only (the code lives in its shared library); the source
# package keeps the single header.
echo "[deps] cpp-httplib $V_HTTPLIB"
mkdir -p "$DESTINO/include"
cp "$(dir_de cpp-httplib)/httplib.h" "$DESTINO/include/httplib.h"

touch "$DESTINO/.completo"
$SUDO rm -rf "$PREFIJO"
$SUDO mv "$DESTINO" "$PREFIJO"
cd /
$SUDO rm -rf "$TRABAJO"
echo "$PREFIJO"
