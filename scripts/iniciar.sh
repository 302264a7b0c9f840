#!/usr/bin/env bash
# Installs the Debian packages, builds the launcher and starts it from build/dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/instalar-dependencias.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target zenth-launcher
exec build/dist/zenth-launcher
