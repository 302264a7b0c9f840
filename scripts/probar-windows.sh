#!/usr/bin/env bash
# Installs what the Windows build needs, cross-builds the launcher and its tests for Windows
# (x86-64, mingw-w64) in build-windows/, and runs every test under Wine in a fresh Wine prefix.
# The cross-built libraries are cached outside the checkout (scripts/dependencias-windows.sh).
# Usage: scripts/probar-windows.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$PWD
# rsvg-convert and icotool draw the icon, makensis builds the installer.
scripts/instalar-dependencias.sh g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 dpkg-dev \
  librsvg2-bin icoutils nsis
PREFIJO=$(scripts/dependencias-windows.sh | tail -1)
BUILD=${BUILD_DIR:-build-windows}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$RAIZ/cmake/mingw-w64.cmake" -DZENTH_PREFIJO_WINDOWS="$PREFIJO" \
  -DZENTH_WEBVIEW2_CACHE="${ZENTH_CACHE_WINDOWS:-/var/cache/zenth-windows}/webview2"
# The default build also packs the release: build-windows/zenth-launcher-*-windows-x64.zip and
# build-windows/zenth-launcher-*-instalador.exe.
cmake --build "$BUILD" -j"$(nproc)"

# A Wine prefix of this run's own: nothing of an earlier run (registry values, files under C:)
# leaks into the tests. Its wineserver is ended by the prefix, whatever the tests left running.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/zenth-wine.XXXXXX)
terminar_wine() {
  WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap terminar_wine EXIT
WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -w

# Wine's windows need an X display (the folder picker's test opens a real dialog).
cd "$BUILD"
xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j"$(nproc)" "$@"
