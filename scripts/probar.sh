#!/usr/bin/env bash
# Installs the Debian packages, builds the launcher and its tests, and runs every test (window
# tests under Xvfb). Usage: scripts/probar.sh [extra ctest arguments]
#   FASE=construir  packages and build only;  FASE=probar  the tests of an earlier build only
#   (.ci/run builds one stage while another stage's tests run).
set -euo pipefail
cd "$(dirname "$0")/.."
FASE=${FASE:-}
BUILD=${BUILD_DIR:-build}
if [ "$FASE" != probar ]; then
  # Wine and the mingw-w64 compiler for the tests of the Windows game through Wine (label wine):
  # the fake game is built as a Windows program and started by the Linux launcher.
  scripts/instalar-dependencias.sh wine wine64 g++-mingw-w64-x86-64-posix
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$BUILD" -j"${TRABAJOS:-$(nproc)}"
fi
[ "$FASE" != construir ] || exit 0
cd "$BUILD"
xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j"${TRABAJOS:-$(nproc)}" "$@"
