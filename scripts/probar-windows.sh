#!/usr/bin/env bash
# Installs what the Windows build needs, cross-builds the launcher and its tests for Windows
# (x86-64, mingw-w64) in build-windows/, and runs every test under Wine in a fresh Wine prefix.
# The cross-built libraries are cached outside the checkout (scripts/dependencias-windows.sh).
# Usage: scripts/probar-windows.sh [extra ctest arguments]
#   FASE=construir  packages, libraries and build only;  FASE=probar  the tests of an earlier build
#   only (.ci/run builds one stage while another stage's tests run).
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$PWD
FASE=${FASE:-}
BUILD=${BUILD_DIR:-build-windows}
TRABAJOS=${TRABAJOS:-$(nproc)}
if [ "$FASE" != probar ]; then
  # rsvg-convert and icotool draw the icon, makensis builds the installer, osslsigncode signs; the
  # .NET SDK (already on the machine) restores the WebView2 SDK from NuGet.
  scripts/instalar-dependencias.sh g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 dpkg-dev \
    librsvg2-bin icoutils nsis osslsigncode
  PREFIJO=$(JOBS=$TRABAJOS scripts/dependencias-windows.sh | tail -1)

  # Without a real certificate the release is signed with a throw-away one made here (and a
  # throw-away update key), so that the signing steps and their checks run on every build; nothing
  # signed with them is of use outside this run. A real one: ZENTH_FIRMA_PFX and its password
  # (docs/windows.md, "Signing a release").
  firma=()
  if [ -z "${ZENTH_FIRMA_PFX:-}" ]; then
    # Kept in the build folder: a program signed on an earlier run and not relinked since must still
    # verify against the certificate the tests are given.
    prueba=$RAIZ/$BUILD/firma-prueba
    if [ ! -f "$prueba/actualizacion.pem" ]; then
      rm -rf "$prueba"
      mkdir -p "$prueba"
      chmod 700 "$prueba"
      (
        umask 077
        openssl rand -hex 24 >"$prueba/contrasena"
        openssl req -x509 -newkey rsa:3072 -nodes -days 3650 -subj "/CN=Zenth Roleplay (firma de prueba)" \
          -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
          -keyout "$prueba/clave.pem" -out "$prueba/certificado.pem" 2>/dev/null
        openssl pkcs12 -export -inkey "$prueba/clave.pem" -in "$prueba/certificado.pem" \
          -passout "file:$prueba/contrasena" -out "$prueba/certificado.pfx"
        openssl genpkey -algorithm ed25519 -out "$prueba/actualizacion.pem"
      )
    fi
    echo "[windows] signing with a throw-away certificate and update key ($prueba)"
    firma=(-DZENTH_FIRMA_PFX="$prueba/certificado.pfx" -DZENTH_FIRMA_CONTRASENA_ARCHIVO="$prueba/contrasena"
           -DZENTH_FIRMA_CERTIFICADO="$prueba/certificado.pem" -DZENTH_CLAVE_FIRMA_ACTUALIZACION="$prueba/actualizacion.pem")
  fi
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$RAIZ/cmake/mingw-w64.cmake" -DZENTH_PREFIJO_WINDOWS="$PREFIJO" \
    -DZENTH_WEBVIEW2_CACHE="${ZENTH_CACHE_WINDOWS:-/var/cache/zenth-windows}/nuget" "${firma[@]}"
  # The default build also packs the release: build-windows/zenth-launcher-*-windows-x64.zip and
  # build-windows/zenth-launcher-*-instalador.exe.
  cmake --build "$BUILD" -j"$TRABAJOS"
fi
[ "$FASE" != construir ] || exit 0

# A Wine prefix of this run's own: nothing of an earlier run (registry values, files under C:)
# leaks into the tests. Its wineserver is ended by the prefix, whatever the tests left running.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/zenth-wine.XXXXXX)
terminar_wine() {
  WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$WINEPREFIX.sucesos"
}
trap terminar_wine EXIT
# What a test hit under Wine (cmake/wine.sh): its deadline, or Wine processes holding its output.
export ZENTH_REGISTRO_WINE=$WINEPREFIX.sucesos
: >"$ZENTH_REGISTRO_WINE"

# Wine's windows need an X display (the folder picker's test opens a real dialog). The prefix's
# server and Wine's own service processes start under it before any test, detached from every
# test's output (cmake/wine.sh --preparar says why), with the trash folder the tests are given
# (tests/CMakeLists.txt): Wine's Recycle Bin is the one its session processes started with.
cd "$BUILD"
estado=0
# shellcheck disable=SC2016  # expanded by the inner shell
xvfb-run -a -s "-screen 0 1280x800x24" \
  bash -c 'XDG_DATA_HOME=$PWD/datos-usuario-pruebas "$0" --preparar && exec ctest "$@"' \
  "$RAIZ/cmake/wine.sh" --output-on-failure -j"$TRABAJOS" "$@" || estado=$?
plazos=$(grep -c '^plazo ' "$ZENTH_REGISTRO_WINE" || true)
retenidas=$(grep -c '^retenida ' "$ZENTH_REGISTRO_WINE" || true)
echo "[windows] Wine: $plazos test(s) stopped at their deadline, $retenidas whose output Wine processes held after the program ended"
[ "$plazos$retenidas" = 00 ] || sed 's/^/[windows]   /' "$ZENTH_REGISTRO_WINE"
exit "$estado"
