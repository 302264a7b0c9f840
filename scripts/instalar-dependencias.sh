#!/usr/bin/env bash
# Installs every Debian 12 package the launcher and its tests need. Run as root (or with sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq \
  build-essential cmake ninja-build pkg-config ccache git ca-certificates \
  libwebkit2gtk-4.1-dev libgtk-3-dev \
  libsdl2-dev libsdl2-mixer-dev \
  libcpp-httplib-dev libssl-dev openssl libbrotli-dev zlib1g-dev \
  libcurl4-openssl-dev \
  nlohmann-json3-dev python3 unicode-data libicu-dev \
  googletest libgtest-dev libgmock-dev \
  xvfb xauth dbus-x11 attr libx11-dev \
  clang libclang-rt-dev \
  chromium fonts-noto-color-emoji \
  nginx curl vde2 \
  "$@"
