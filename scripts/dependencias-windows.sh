#!/usr/bin/env bash
# Cross-builds the Windows (x86-64, mingw-w64) libraries the launcher links, from Debian's own
# source packages, into a prefix outside the checkout that later runs reuse:
#   OpenSSL 3.0 (static), SDL2 + SDL2_mixer (static, WAV only), GoogleTest, cpp-httplib's single
#   header. nlohmann-json is header-only and comes from /usr/include.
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

# Source packages come from the same mirror as the binaries (its security archive serves none).
FUENTES=/etc/apt/sources.list.d/zenth-fuentes.sources
if [ ! -f "$FUENTES" ]; then
  $SUDO tee "$FUENTES" >/dev/null <<'FIN'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
FIN
  $SUDO apt-get update -qq
fi

version_fuente() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -1
}
V_OPENSSL=$(version_fuente openssl)
V_SDL=$(version_fuente libsdl2)
V_MIXER=$(version_fuente libsdl2-mixer)
V_HTTPLIB=$(version_fuente cpp-httplib)
V_GTEST=$(dpkg-query -W -f='${Version}' googletest)
V_GCC=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
for v in V_OPENSSL V_SDL V_MIXER V_HTTPLIB V_GTEST V_GCC; do
  if [ -z "${!v}" ]; then echo "[ERROR] $v: version not found" >&2; exit 1; fi
done
# The key changes with any library version, the compiler, or RECETA: raise it whenever the way
# the libraries are built here changes.
RECETA=1
CLAVE="openssl-${V_OPENSSL}_sdl2-${V_SDL}_mixer-${V_MIXER}_httplib-${V_HTTPLIB}_gtest-${V_GTEST}_gcc-${V_GCC}_receta-${RECETA}"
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
  apt-get source -qq --download-only openssl libsdl2 libsdl2-mixer cpp-httplib >/dev/null
  # apt-get has checked every file against the signed index; dpkg-source has no keyring here.
  for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done
  marcar fuentes
fi
# The unpacked source folder of a package: its name, a dash, then the version's digits.
dir_de() { find . -maxdepth 1 -type d -name "$1-[0-9]*" | head -1; }

if ! hecho openssl; then
  inicio=$SECONDS
  echo "[deps] OpenSSL $V_OPENSSL"
  (cd "$(dir_de openssl)" &&
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- no-shared no-tests \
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
