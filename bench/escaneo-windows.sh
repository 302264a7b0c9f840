#!/usr/bin/env bash
# The Windows build's scan speed under Wine against the Linux build's, on the same synthetic game
# folder as bench/escaneo.sh (bench/carpeta_prueba.py), with every file in the page cache.
#
# Runs, interleaved run by run so that other load on the machine falls on all alike, BENCH_REPS
# times (default 5), pinned to BENCH_NUCLEOS (default the two idlest cores, as bench/escaneo.sh): the scan's hash
# pass and forbidden-file walk from the Linux build's bench_escaneo, the same from the Windows
# build's bench_escaneo.exe under Wine (a Wine prefix of its own, removed at the end), and
# `openssl dgst -sha256` over the hashed files in one process on Linux. Prints the best run of
# each, what opening and closing each file alone costs in each build (where the two differ most),
# "ratio X.XX" (the Windows build's pass / openssl on Linux), "ratio windows/linux X.XX", and the
# sizes of the Windows launcher, its installer and its zip when they have been built.
#
# Usage: bench/escaneo-windows.sh [linux build dir [windows build dir]]
#   (defaults build and build-windows, both configured already; only bench_escaneo is built)
# Environment: BENCH_DIR (default /tmp/zenth-bench, removed at the end unless BENCH_KEEP=1),
# BENCH_REPS, BENCH_NUCLEOS.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/comun.sh
LINUX=${1:-build}
WINDOWS=${2:-build-windows}
DIR=${BENCH_DIR:-/tmp/zenth-bench}
REPS=${BENCH_REPS:-5}
NUCLEOS=${BENCH_NUCLEOS:-$(nucleos_libres)}
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

cmake --build "$LINUX" -j2 --target bench_escaneo >/dev/null
cmake --build "$WINDOWS" -j2 --target bench_escaneo >/dev/null

preparar_carpeta "$DIR"

export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d /tmp/zenth-bench-wine.XXXXXX)
terminar() {
  "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  [[ "${BENCH_KEEP:-0}" == 1 ]] || rm -rf "$DIR"
}
trap terminar EXIT
"$WINE" wineboot --init >/dev/null 2>&1
"$WINESERVER" -w
CARGA_ANTES=$(cut -d' ' -f1-3 /proc/loadavg)
# One server for the whole run, as the launcher has one for its life: its start is no part of a pass.
taskset -c "$NUCLEOS" "$WINESERVER" -p
# Its processor time is the cost of Wine's requests (three a file: create_file, get_handle_fd,
# close_handle), which the pass pays on the same cores.
SERVIDOR=""
for p in $(pgrep -x wineserver64 || true) $(pgrep -x wineserver || true); do
  { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && SERVIDOR=$p
done
cpu_servidor() { [[ -n "$SERVIDOR" ]] && awk '{ print $14 + $15 }' "/proc/$SERVIDOR/stat" || echo 0; }
TICS=$(getconf CLK_TCK)

JUEGO="$DIR/GTA San Andreas"
mapfile -t HASHED < "$DIR/hashed.txt"
find "$JUEGO" -type f -exec cat {} + >/dev/null
# Wine sees the Linux root as drive Z:.
windows() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

SAL_LINUX=""
SAL_WINDOWS=""
CPU_SERVIDOR=()
OPENSSL=()
for ((r = 0; r < REPS; r++)); do
  SAL_LINUX+=$(taskset -c "$NUCLEOS" "$LINUX/bench/bench_escaneo" "$JUEGO" "$DIR/whitelist.json" 1 sin-pausas)$'\n'
  antes=$(cpu_servidor)
  SAL_WINDOWS+=$(taskset -c "$NUCLEOS" "$WINE" "$WINDOWS/bench/bench_escaneo.exe" "$(windows "$JUEGO")" \
    "$(windows "$DIR/whitelist.json")" 1 sin-pausas | tr -d '\r')$'\n'
  CPU_SERVIDOR+=("$(awk -v a="$antes" -v b="$(cpu_servidor)" -v t="$TICS" 'BEGIN { printf "%.2f", (b - a) / t }')")
  /usr/bin/time -f '%e' -o "$DIR/tiempo" taskset -c "$NUCLEOS" openssl dgst -sha256 "${HASHED[@]}" >/dev/null
  OPENSSL+=("$(cat "$DIR/tiempo")")
done
for salida in "$SAL_LINUX" "$SAL_WINDOWS"; do
  if [[ $(grep -c '^escaneo_s ' <<<"$salida") != "$REPS" ]]; then
    echo "un bench_escaneo no terminó sus pasadas:" >&2
    echo "$salida" >&2
    exit 1
  fi
done

M_LINUX=$(valor "$SAL_LINUX" escaneo_s | mejor)
M_WINDOWS=$(valor "$SAL_WINDOWS" escaneo_s | mejor)
P_LINUX=$(valor "$SAL_LINUX" pasada_hash_s | mejor)
P_WINDOWS=$(valor "$SAL_WINDOWS" pasada_hash_s | mejor)
A_LINUX=$(valor "$SAL_LINUX" aperturas_s | mejor)
A_WINDOWS=$(valor "$SAL_WINDOWS" aperturas_s | mejor)
M_OPENSSL=$(printf '%s\n' "${OPENSSL[@]}" | mejor)
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
tamano() {
  local f
  for f in "$@"; do
    [[ -f "$f" ]] && { printf '%s bytes (%s)\n' "$(stat -c %s "$f")" "$f"; return; }
  done
  echo "no construido"
}

echo "archivos en la whitelist:   $(valor "$SAL_LINUX" entradas | head -1) ($(valor "$SAL_LINUX" hashed_bytes | head -1) bytes hasheados en ${#HASHED[@]} archivos)"
echo "núcleos: $NUCLEOS (taskset); carga media del sistema: $CARGA_ANTES al empezar, $(cut -d' ' -f1-3 /proc/loadavg) al acabar"
echo "mejor de $REPS, reloj (hash + recorrido; solo la pasada de hash entre paréntesis):"
echo "linux:                $M_LINUX s ($P_LINUX s)   (todas: $(valor "$SAL_LINUX" escaneo_s | lista))"
echo "windows bajo wine:    $M_WINDOWS s ($P_WINDOWS s)   (todas: $(valor "$SAL_WINDOWS" escaneo_s | lista))"
echo "openssl dgst -sha256: $M_OPENSSL s   (todas: ${OPENSSL[*]})"
ENTRADAS=$(valor "$SAL_LINUX" entradas | head -1)
por_archivo() { awk -v t="$1" -v n="$ENTRADAS" 'BEGIN { printf "%.0f", t * 1e6 / n }'; }
echo "solo abrir y cerrar cada archivo (lo que cuesta el sistema por archivo, sin leer):"
echo "  linux $A_LINUX s ($(por_archivo "$A_LINUX") µs por archivo), windows bajo wine $A_WINDOWS s ($(por_archivo "$A_WINDOWS") µs por archivo)"
echo "procesador de wineserver por ejecución de bench_escaneo.exe (pasada, recorrido, aperturas y arranque): ${CPU_SERVIDOR[*]} s"
echo "zenth-launcher.exe:   $(tamano "$WINDOWS/dist/zenth-launcher.exe")"
echo "instalador:           $(tamano "$WINDOWS"/zenth-launcher-*-instalador.exe)"
echo "zip:                  $(tamano "$WINDOWS"/zenth-launcher-*-windows-x64.zip)"
echo "linux/openssl:        $(cociente "$M_LINUX" "$M_OPENSSL")"
echo "windows/linux, solo la pasada de hash: $(cociente "$P_WINDOWS" "$P_LINUX")"
echo "ratio $(cociente "$M_WINDOWS" "$M_OPENSSL")"
echo "ratio windows/linux $(cociente "$M_WINDOWS" "$M_LINUX")"
