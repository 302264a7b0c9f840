#!/usr/bin/env bash
# Installs the Debian packages, builds the launcher, the reference community service and the demo's
# stand-in game, and starts the demo (scripts/demo.sh): the launcher against a community service on
# loopback, with a small game folder of its own. build/dist/ stays the plain launcher, free of demo
# settings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/instalar-dependencias.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)" --target zenth-launcher servicio-referencia servidor-juego-referencia juego-demo
BUILD_DIR="$BUILD" exec scripts/demo.sh
