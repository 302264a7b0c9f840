#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, build-fuzz/) and runs each target for a given time, starting
# from its seeds (fuzz/semillas/<target>/), its kept crashers (fuzz/regresiones/<target>/) and the
# corpus it has grown in earlier runs (fuzz-out/<target>/corpus/, not committed).
#
# Usage: fuzz/ejecutar.sh [-t seconds per target] [-j targets at once] [target...]
#   default: 60 s each, one at a time, every target.
#
# A crash, leak, time-out or out-of-memory input is copied into fuzz/regresiones/<target>/, where
# the normal tests (test_fiabilidad) replay it for good; the run then fails. Each target's figures
# (executions, time, executions per second, coverage) are printed at the end and kept in
# fuzz-out/<target>/registro.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$PWD
CONSTRUCCION=${FUZZ_BUILD:-build-fuzz}
SALIDA=$RAIZ/fuzz-out
SEGUNDOS=60
PARALELO=1
while getopts "t:j:" opcion; do
  case "$opcion" in
    t) SEGUNDOS=$OPTARG ;;
    j) PARALELO=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
TODOS=(configuracion configuracion_legada whitelist puente hwid codificacion literal_json consulta_samp cabeceras_http)
[ $# -gt 0 ] && OBJETIVOS=("$@") || OBJETIVOS=("${TODOS[@]}")

inicio=$SECONDS
cmake -S . -B "$CONSTRUCCION" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DZENTH_FUZZ=ON -DZENTH_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$CONSTRUCCION" -j"$(nproc)" --target fuzzers
echo "[fuzz] build: $((SECONDS - inicio)) s"

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

ejecutar() {  # target
  local o=$1
  local dir=$SALIDA/$o
  mkdir -p "$dir/corpus" "$dir/artefactos" "$RAIZ/fuzz/regresiones/$o"
  rm -f "$dir/artefactos/"*
  local argumentos=(-max_total_time="$SEGUNDOS" -timeout=25 -rss_limit_mb=2048 -max_len=4096
                    -print_final_stats=1 -artifact_prefix="$dir/artefactos/")
  [ -f "$RAIZ/fuzz/diccionarios/$o.dict" ] && argumentos+=(-dict="$RAIZ/fuzz/diccionarios/$o.dict")
  local semillas=()
  for d in "$RAIZ/fuzz/semillas/$o" "$RAIZ/fuzz/regresiones/$o"; do
    [ -d "$d" ] && [ -n "$(ls -A "$d")" ] && semillas+=("$d")
  done
  # The working corpus comes first: libFuzzer adds what it finds to the first folder only.
  (cd "$dir" && "$RAIZ/$CONSTRUCCION/fuzz/fuzz_$o" "${argumentos[@]}" "$dir/corpus" ${semillas[@]+"${semillas[@]}"}) \
    >"$dir/registro.txt" 2>&1 || true
}

pendientes=("${OBJETIVOS[@]}")
while [ ${#pendientes[@]} -gt 0 ]; do
  lote=("${pendientes[@]:0:$PARALELO}")
  pendientes=("${pendientes[@]:$PARALELO}")
  for o in "${lote[@]}"; do ejecutar "$o" & done
  wait
done

fallos=0
printf '%-22s %14s %8s %10s %8s %s\n' objetivo ejecuciones segundos "ejec/s" cobertura hallazgos
for o in "${OBJETIVOS[@]}"; do
  dir=$SALIDA/$o
  # libFuzzer's own figures; a target that crashed prints no "Done" line.
  ejecuciones=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/registro.txt" | tail -n 1)
  por_segundo=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/registro.txt" | tail -n 1)
  cobertura=$(grep -o 'cov: [0-9]*' "$dir/registro.txt" | tail -n 1 | cut -d' ' -f2 || true)
  segundos=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$dir/registro.txt" | tail -n 1)
  hallazgos=()
  for a in "$dir/artefactos/"*; do
    [ -e "$a" ] || continue
    cp "$a" "$RAIZ/fuzz/regresiones/$o/"
    hallazgos+=("fuzz/regresiones/$o/$(basename "$a")")
  done
  if [ ${#hallazgos[@]} -gt 0 ] || [ -z "$segundos" ]; then fallos=$((fallos + 1)); fi
  printf '%-22s %14s %8s %10s %8s %s\n' "$o" "${ejecuciones:-?}" "${segundos:-?}" "${por_segundo:-?}" "${cobertura:-?}" \
    "${hallazgos[*]:-ninguno}"
  if [ -z "$segundos" ]; then echo "[fuzz] $o stopped early; see $dir/registro.txt" >&2; tail -n 30 "$dir/registro.txt" >&2; fi
done
if [ "$fallos" -gt 0 ]; then
  echo "[fuzz] $fallos target(s) found something: the inputs are in fuzz/regresiones/" >&2
  exit 1
fi
