#!/usr/bin/env bash
# Runs one Windows test program against the stand-in WebView2 engine: starts motor.mjs (Debian's
# Chromium behind a loopback port), hands its port to the program through ZENTH_WEBVIEW2_PUERTO,
# and ends the engine by its pid whatever the program did.
#
#   ejecutar.sh EMULADOR PROGRAMA [ARGUMENTOS...]
#
# Exits 77 (ctest's skip) when node, Chromium or the pinned playwright-core cannot be had.
# With ZENTH_PREFIJO_WINE_PROPIO=1 the program runs in a fresh Wine prefix of its own, ended with
# it: for a test that changes what every program of the prefix sees (the system DPI, say).
# ZENTH_PPP_WINE=N then gives that prefix a system DPI of N (Wine 8 reads it at each program's
# start from HKCU\Control Panel\Desktop\LogPixels).
set -uo pipefail
aqui=$(cd "$(dirname "$0")" && pwd)
pagina="$aqui/../../pagina"
chromium=${ZENTH_CHROMIUM:-/usr/bin/chromium}

if ! command -v node >/dev/null || [ ! -x "$chromium" ]; then
  echo "SKIP: the stand-in WebView2 engine needs node and $chromium"
  exit 77
fi
# The page tests' pinned copy of playwright-core; never a browser download.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
marca="$pagina/node_modules/.zenth-lock"
if [ ! -f "$marca" ] || ! cmp -s "$pagina/package-lock.json" "$marca"; then
  if ! (cd "$pagina" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error && cp package-lock.json node_modules/.zenth-lock); then
    echo "SKIP: playwright-core could not be installed (npm ci in tests/pagina)"
    exit 77
  fi
fi

emulador=$1
shift
temporal=$(mktemp -d /tmp/zenth-webview2.XXXXXX)
node "$aqui/motor.mjs" "$temporal/puerto" >"$temporal/motor.log" 2>&1 &
motor=$!
terminar() {
  if [ -n "${prefijo_propio:-}" ]; then
    WINEPREFIX=$prefijo_propio /usr/lib/wine/wineserver -k 2>/dev/null
  fi
  kill "$motor" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$motor" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$motor" 2>/dev/null
  wait "$motor" 2>/dev/null
  rm -rf "$temporal"
}
trap terminar EXIT

# Chromium's first start on a loaded machine takes seconds: bounded at 60.
for _ in $(seq 600); do
  [ -s "$temporal/puerto" ] && break
  if ! kill -0 "$motor" 2>/dev/null; then
    echo "the stand-in engine did not start:"
    cat "$temporal/motor.log"
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$temporal/puerto" ]; then
  echo "the stand-in engine did not start within 60 s:"
  cat "$temporal/motor.log"
  exit 1
fi

export ZENTH_WEBVIEW2_PUERTO
ZENTH_WEBVIEW2_PUERTO=$(cat "$temporal/puerto")
if [ "${ZENTH_PREFIJO_WINE_PROPIO:-}" = 1 ]; then
  prefijo_propio=$temporal/wine
  export WINEPREFIX=$prefijo_propio
  # Its server and Wine's own services detached from this test's output, as for the stage's prefix.
  "$emulador" --preparar || exit 1
  if [ -n "${ZENTH_PPP_WINE:-}" ]; then
    WINEDEBUG=-all /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
      /d "$ZENTH_PPP_WINE" /f >/dev/null 2>&1
  fi
fi
"$emulador" "$@"
codigo=$?
if [ "$codigo" -ne 0 ] && [ -s "$temporal/motor.log" ]; then
  echo "--- stand-in engine log ---"
  cat "$temporal/motor.log"
fi
exit "$codigo"
