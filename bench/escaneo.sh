#!/usr/bin/env bash
# Scan speed against the machine's practical limit for SHA-256.
#
# Builds a synthetic game folder of realistic shape (about 1,500 files: small data files, textures
# and models of 10 KB to 25 MB, a few files over the hashing limit, about 600 MB hashed) and a
# whitelist answer for it, then, with every file in the page cache, times:
#   - the scan's hash pass and forbidden-file walk (bench_escaneo, the scan's own code; the fixed
#     2 ms pauses are left out and reported apart),
#   - `openssl dgst -sha256` over the same hashed files in one process (OpenSSL with the CPU's SHA
#     instructions: the practical limit),
#   - `sha256sum` over the same files, for reference.
# Each is run BENCH_REPS times (default 5); the best run of each is compared. The last line reads
# "ratio X.XX": scan time / openssl time.
#
# Environment: BUILD_DIR (default build), BENCH_DIR (default /tmp/zenth-bench, removed at the end
# unless BENCH_KEEP=1), BENCH_REPS.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
DIR=${BENCH_DIR:-/tmp/zenth-bench}
REPS=${BENCH_REPS:-5}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target bench_escaneo >/dev/null

if [[ ! -f "$DIR/.completa" ]]; then
  rm -rf "$DIR"
  echo "Generando la carpeta de prueba en $DIR ..." >&2
  python3 bench/carpeta_prueba.py "$DIR"
  touch "$DIR/.completa"
fi
[[ "${BENCH_KEEP:-0}" == 1 ]] || trap 'rm -rf "$DIR"' EXIT

JUEGO="$DIR/GTA San Andreas"
mapfile -t HASHED < "$DIR/hashed.txt"
# Everything in the page cache first.
find "$JUEGO" -type f -exec cat {} + >/dev/null

# One run of "$@": "wall_seconds cpu_seconds" (user + system).
tiempo() {
  /usr/bin/time -f '%e %U %S' -o "$DIR/tiempo" "$@" >/dev/null
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$DIR/tiempo"
}
mejor() { sort -g | head -1; }
lista() { tr '\n' ' '; }

# The three are interleaved, run by run, so that other load on the machine falls on all alike.
SALIDA=$("$BUILD/bench/bench_escaneo" "$JUEGO" "$DIR/whitelist.json" 1)
OPENSSL=()
SHA256SUM=()
for ((r = 0; r < REPS; r++)); do
  ((r == 0)) || SALIDA+=$'\n'$("$BUILD/bench/bench_escaneo" "$JUEGO" "$DIR/whitelist.json" 1 sin-pausas)
  OPENSSL+=("$(tiempo openssl dgst -sha256 "${HASHED[@]}")")
  SHA256SUM+=("$(tiempo sha256sum "${HASHED[@]}")")
done

valor() { grep "^$1 " <<<"$SALIDA" | awk '{print $2}'; }
ESCANEO=$(valor escaneo_s | mejor)
ESCANEO_CPU=$(valor escaneo_cpu_s | mejor)
T_OPENSSL=$(printf '%s\n' "${OPENSSL[@]}" | awk '{print $1}' | mejor)
C_OPENSSL=$(printf '%s\n' "${OPENSSL[@]}" | awk '{print $2}' | mejor)
T_SHA=$(printf '%s\n' "${SHA256SUM[@]}" | awk '{print $1}' | mejor)
C_SHA=$(printf '%s\n' "${SHA256SUM[@]}" | awk '{print $2}' | mejor)
MB=$(awk -v b="$(valor hashed_bytes | head -1)" 'BEGIN { printf "%.0f", b / 1e6 }')

echo "archivos en la whitelist:   $(valor entradas | head -1) ($MB MB hasheados en ${#HASHED[@]} archivos; los mayores de 31457280 bytes solo se comprueban)"
echo "mejor de $REPS, reloj / CPU (usuario + sistema):"
echo "escaneo (hash + recorrido): $ESCANEO s / $ESCANEO_CPU s   (reloj: $(valor escaneo_s | lista))"
echo "openssl dgst -sha256:       $T_OPENSSL s / $C_OPENSSL s   (reloj: $(printf '%s\n' "${OPENSSL[@]}" | awk '{print $1}' | lista))"
echo "sha256sum:                  $T_SHA s / $C_SHA s   (reloj: $(printf '%s\n' "${SHA256SUM[@]}" | awk '{print $1}' | lista))"
echo "pausas de 2 ms, aparte:     $(valor pausas_s) s medidos ($(valor pausas_nominal_s) s nominales)"
echo "memoria residente pico:     $(valor rss_pico_kb_antes | mejor) KB tras hashear un archivo pequeño, $(valor rss_pico_kb_despues | sort -g | tail -1) KB tras la pasada completa"
awk -v a="$ESCANEO_CPU" -v b="$C_OPENSSL" 'BEGIN { printf "ratio en CPU %.2f\n", a / b }'
awk -v a="$ESCANEO" -v b="$T_OPENSSL" 'BEGIN { printf "ratio %.2f\n", a / b }'
