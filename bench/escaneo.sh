#!/usr/bin/env bash
# Scan speed against the machine's practical limit for SHA-256, and the monitor's cost to a game.
#
# Builds a synthetic game folder of realistic shape (about 1,500 files: small data files, textures
# and models of 10 KB to 25 MB, a few files over the hashing limit, about 600 MB hashed) and a
# whitelist answer for it, then times, each BENCH_REPS times (default 7), interleaved run by run so
# that other load on the machine falls on all alike, and compares the best run of each:
#   - warm (every file in the page cache): the scan's hash pass and forbidden-file walk
#     (bench_escaneo, the scan's own code, without the 2 ms pauses) against `openssl dgst -sha256`
#     over the same hashed files in one process (OpenSSL with the CPU's SHA instructions: the
#     practical limit) and `sha256sum`, for reference: "ratio X.XX" = scan / openssl;
#   - cold (the page cache dropped before each run; needs root, BENCH_REPS_FRIO runs, default 5):
#     the same two, and a read of the same files by one process on ARCHIVOS_EN_VUELO threads, for
#     information: "ratio frio X.XX", or "ratio frio omitido" and the reason;
#   - the player's wait: the pass with its 2 ms pauses and the walk, against the pauses alone
#     (BENCH_REPS_PAUSAS runs, default 3): "ratio pausas X.XX";
#   - a processor-bound stand-in game alone, and with the monitor's cycles beside it on the same
#     core (BENCH_REPS_JUEGO runs of BENCH_JUEGO_S seconds, defaults 3 and 10): "juego con monitor
#     NN %" = the game's rate with the monitor / without.
# Everything runs pinned (taskset) to BENCH_NUCLEOS (default: the two idlest cores over a second,
# as the machines the targets are set for have two); the game and the monitor to the first of them. With BENCH_AJUSTE=1 the
# cold pass is also timed with the pool at 1, 2, 4 and 8 workers (how ARCHIVOS_EN_VUELO was chosen).
#
# Environment: BUILD_DIR (default build), BENCH_DIR (default /tmp/zenth-bench, removed at the end
# unless BENCH_KEEP=1), BENCH_REPS, BENCH_REPS_FRIO, BENCH_REPS_PAUSAS, BENCH_REPS_JUEGO,
# BENCH_JUEGO_S, BENCH_NUCLEOS, BENCH_AJUSTE.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/comun.sh
BUILD=${BUILD_DIR:-build}
DIR=${BENCH_DIR:-/tmp/zenth-bench}
REPS=${BENCH_REPS:-7}
REPS_FRIO=${BENCH_REPS_FRIO:-5}
REPS_PAUSAS=${BENCH_REPS_PAUSAS:-3}
REPS_JUEGO=${BENCH_REPS_JUEGO:-3}
JUEGO_S=${BENCH_JUEGO_S:-10}
NUCLEOS=${BENCH_NUCLEOS:-$(nucleos_libres)}
NUCLEO_JUEGO=${NUCLEOS%%[,-]*}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target bench_escaneo >/dev/null
BENCH=$BUILD/bench/bench_escaneo

preparar_carpeta "$DIR"
[[ "${BENCH_KEEP:-0}" == 1 ]] || trap 'rm -rf "$DIR"' EXIT

JUEGO="$DIR/GTA San Andreas"
LISTA="$DIR/whitelist.json"
mapfile -t HASHED < "$DIR/hashed.txt"
CARGA_ANTES=$(cut -d' ' -f1-3 /proc/loadavg)
calentar() { find "$JUEGO" -type f -exec cat {} + >/dev/null; }
calentar

fijo() { taskset -c "$NUCLEOS" "$@"; }
# One run of "$@": "wall_seconds cpu_seconds" (user + system).
tiempo() {
  /usr/bin/time -f '%e %U %S' -o "$DIR/tiempo" "$@" >/dev/null
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$DIR/tiempo"
}
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# --- warm --------------------------------------------------------------------------------------
SALIDA=""
OPENSSL=()
SHA256SUM=()
for ((r = 0; r < REPS; r++)); do
  SALIDA+=$(fijo "$BENCH" "$JUEGO" "$LISTA" 1 sin-pausas)$'\n'
  OPENSSL+=("$(tiempo taskset -c "$NUCLEOS" openssl dgst -sha256 "${HASHED[@]}")")
  SHA256SUM+=("$(tiempo taskset -c "$NUCLEOS" sha256sum "${HASHED[@]}")")
done
ESCANEO=$(valor "$SALIDA" escaneo_s | mejor)
ESCANEO_CPU=$(valor "$SALIDA" escaneo_cpu_s | mejor)
T_OPENSSL=$(printf '%s\n' "${OPENSSL[@]}" | awk '{print $1}' | mejor)
C_OPENSSL=$(printf '%s\n' "${OPENSSL[@]}" | awk '{print $2}' | mejor)
T_SHA=$(printf '%s\n' "${SHA256SUM[@]}" | awk '{print $1}' | mejor)
C_SHA=$(printf '%s\n' "${SHA256SUM[@]}" | awk '{print $2}' | mejor)
MB=$(awk -v b="$(valor "$SALIDA" hashed_bytes | head -1)" 'BEGIN { printf "%.0f", b / 1e6 }')
HILOS=$(valor "$SALIDA" hilos | head -1)

# --- the player's wait ---------------------------------------------------------------------------
PAUSAS=""
for ((r = 0; r < REPS_PAUSAS; r++)); do
  PAUSAS+=$(fijo "$BENCH" "$JUEGO" "$LISTA" 0)$'\n'
done
CON_PAUSAS=$(valor "$PAUSAS" con_pausas_s | mejor)
SOLO_PAUSAS=$(valor "$PAUSAS" pausas_s | mejor)

# --- cold ----------------------------------------------------------------------------------------
vaciar() { sync && echo 3 >/proc/sys/vm/drop_caches; }
FRIO_OMITIDO=""
if [[ $(id -u) != 0 ]]; then
  FRIO_OMITIDO="(hace falta root para vaciar la caché de páginas con /proc/sys/vm/drop_caches)"
elif ! vaciar 2>/dev/null; then
  FRIO_OMITIDO="(el sistema no deja escribir en /proc/sys/vm/drop_caches)"
fi
if [[ -z "$FRIO_OMITIDO" ]]; then
  printf '%s\n' "${HASHED[@]}" >"$DIR/hashed-lista.txt"
  FRIO=""
  OPENSSL_FRIO=()
  AJUSTE=""
  for ((r = 0; r < REPS_FRIO; r++)); do
    vaciar
    FRIO+=$(fijo "$BENCH" "$JUEGO" "$LISTA" 1 sin-pausas)$'\n'
    vaciar
    OPENSSL_FRIO+=("$(tiempo taskset -c "$NUCLEOS" openssl dgst -sha256 "${HASHED[@]}" | awk '{print $1}')")
    vaciar
    FRIO+=$(fijo "$BENCH" leer "$DIR/hashed-lista.txt" "$HILOS")$'\n'
    if [[ "${BENCH_AJUSTE:-0}" == 1 ]]; then
      for h in 1 2 4 8; do
        vaciar
        AJUSTE+="$h $(fijo "$BENCH" "$JUEGO" "$LISTA" 1 sin-pausas "hilos=$h" | grep '^pasada_hash_s ' | awk '{print $2}')"$'\n'
      done
    fi
  done
  calentar
  ESCANEO_FRIO=$(valor "$FRIO" escaneo_s | mejor)
  T_OPENSSL_FRIO=$(printf '%s\n' "${OPENSSL_FRIO[@]}" | mejor)
  LEIDO_FRIO=$(valor "$FRIO" leido_s | mejor)
fi

# --- the game beside the monitor -----------------------------------------------------------------
SOLO=()
CON=()
CICLOS=""
for ((r = 0; r < REPS_JUEGO; r++)); do
  SOLO+=("$(taskset -c "$NUCLEO_JUEGO" "$BENCH" juego "$JUEGO_S" | awk '{print $2}')")
  taskset -c "$NUCLEO_JUEGO" "$BENCH" monitor "$JUEGO" "$LISTA" "$((JUEGO_S + 1))" >"$DIR/monitor.txt" &
  MONITOR=$!
  CON+=("$(taskset -c "$NUCLEO_JUEGO" "$BENCH" juego "$JUEGO_S" | awk '{print $2}')")
  wait "$MONITOR"
  CICLOS+=" $(awk '{print $2}' "$DIR/monitor.txt")"
done
R_SOLO=$(printf '%s\n' "${SOLO[@]}" | sort -g | tail -1)
R_CON=$(printf '%s\n' "${CON[@]}" | sort -g | tail -1)

echo "archivos en la whitelist:   $(valor "$SALIDA" entradas | head -1) ($MB MB hasheados en ${#HASHED[@]} archivos; los mayores de 31457280 bytes solo se comprueban)"
echo "núcleos: $NUCLEOS (taskset); trabajadores del pool: $HILOS; carga media del sistema: $CARGA_ANTES al empezar, $(cut -d' ' -f1-3 /proc/loadavg) al acabar"
echo "mejor de $REPS, en caliente, reloj / CPU (usuario + sistema):"
echo "escaneo (hash + recorrido): $ESCANEO s / $ESCANEO_CPU s   (reloj: $(valor "$SALIDA" escaneo_s | lista))"
echo "openssl dgst -sha256:       $T_OPENSSL s / $C_OPENSSL s   (reloj: $(printf '%s\n' "${OPENSSL[@]}" | awk '{print $1}' | lista))"
echo "sha256sum:                  $T_SHA s / $C_SHA s   (reloj: $(printf '%s\n' "${SHA256SUM[@]}" | awk '{print $1}' | lista))"
echo "memoria residente pico:     $(valor "$SALIDA" rss_pico_kb_antes | mejor) KB tras hashear un archivo pequeño, $(valor "$SALIDA" rss_pico_kb_despues | sort -g | tail -1) KB tras la pasada completa"
echo "cpu escaneo/openssl:        $(cociente "$ESCANEO_CPU" "$C_OPENSSL")"
echo "ratio $(cociente "$ESCANEO" "$T_OPENSSL")"
if [[ -z "$FRIO_OMITIDO" ]]; then
  echo "mejor de $REPS_FRIO, caché de páginas vaciada antes de cada una:"
  echo "escaneo en frío:            $ESCANEO_FRIO s   (todas: $(valor "$FRIO" escaneo_s | lista))"
  echo "openssl dgst en frío:       $T_OPENSSL_FRIO s   (todas: ${OPENSSL_FRIO[*]})"
  echo "lectura en paralelo en frío ($HILOS hilos, un proceso, sin hash; solo como dato): $LEIDO_FRIO s   (todas: $(valor "$FRIO" leido_s | lista))"
  if [[ -n "${AJUSTE:-}" ]]; then
    for h in 1 2 4 8; do
      echo "  pasada de hash en frío con $h trabajadores: $(awk -v h="$h" '$1 == h { print $2 }' <<<"$AJUSTE" | lista)s"
    done
  fi
  echo "ratio frio $(cociente "$ESCANEO_FRIO" "$T_OPENSSL_FRIO")"
else
  echo "ratio frio omitido $FRIO_OMITIDO"
fi
echo "espera del jugador, mejor de $REPS_PAUSAS: pasada con pausas de 2 ms + recorrido $CON_PAUSAS s, solo las pausas $SOLO_PAUSAS s ($(valor "$PAUSAS" pausas_nominal_s | head -1) s nominales)"
echo "ratio pausas $(cociente "$CON_PAUSAS" "$SOLO_PAUSAS")"
echo "juego de prueba en el núcleo $NUCLEO_JUEGO, mejor de $REPS_JUEGO de $JUEGO_S s: solo ${SOLO[*]} ciclos/s, con el monitor al lado ${CON[*]} ciclos/s (ciclos completos del monitor por vez:$CICLOS)"
awk -v a="$R_CON" -v b="$R_SOLO" 'BEGIN { printf "juego con monitor %.0f %%\n", 100 * a / b }'
