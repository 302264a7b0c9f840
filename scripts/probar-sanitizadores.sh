#!/usr/bin/env bash
# Builds the launcher and every test program with AddressSanitizer + UndefinedBehaviorSanitizer and
# with ThreadSanitizer, each in a build folder of its own, and runs the tests in each under Xvfb.
# Any sanitizer report fails its test, and so the run. Suppressions (third-party code only, each
# with its reason) are in sanitizadores/.
#
# Usage: scripts/probar-sanitizadores.sh [asan] [tsan] [-- extra ctest arguments]
# (no stage named: both). Build folders: build-asan, build-tsan (BUILD_PREFIX changes "build").
#   FASE=construir  build only;  FASE=probar  the tests of an earlier build only.
set -euo pipefail
cd "$(dirname "$0")/.."
RAIZ=$PWD
PREFIJO=${BUILD_PREFIX:-build}
TRABAJOS=${TRABAJOS:-$(nproc)}
FASE=${FASE:-}

etapas=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    asan|tsan) etapas+=("$1"); shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "unknown stage: $1 (asan, tsan)" >&2; exit 2 ;;
  esac
done
[ ${#etapas[@]} -gt 0 ] || etapas=(asan tsan)

# Not run under the sanitizers:
# - pagina: the page in Chromium against a stand-in bridge; no launcher code of ours runs there.
# - tsan only, the tests that run GTK's main loop and WebKit in the test's own process (the window,
#   the page bridge in a real window, the GTK folder picker's dialog, the end-to-end launcher):
#   GLib, GIO, JavaScriptCore and WebKit synchronise through their own futex-based locks and
#   atomics, which ThreadSanitizer cannot see in libraries not built with it, so it reports dozens
#   of races inside them (g_slice, g_main_context, WTF::ParkingLot...). A suppression broad enough
#   to silence them would also hide real races in our callbacks that GLib's loop calls, so these
#   tests run under ASan+UBSan and in the normal build instead.
EXCLUIR_ASAN_LABELS='^pagina$'
EXCLUIR_TSAN_LABELS='^(pagina|e2e)$'
EXCLUIR_TSAN_TESTS='^(Ventana|PuenteEnVentana)\.|^SelectorGtk\.DialogoEnElHilo'


# Only what the stage runs is built (zenth_pruebas: the test programs and the programs they start,
# not the demo's tools or the benchmark); the normal build compiles everything.
construir() {  # carpeta sanitizers [cmake-arguments...]
  local carpeta=$1 sanitizers=$2
  shift 2
  [ "$FASE" != probar ] || return 0
  local inicio=$SECONDS
  cmake -S . -B "$carpeta" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
    -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=all -DZENTH_SANITIZE="$sanitizers" "$@" >/dev/null
  cmake --build "$carpeta" -j"$TRABAJOS" --target zenth_pruebas
  echo "[sanitizadores] $carpeta: build $((SECONDS - inicio)) s"
}

# Reports are written to files (log_path) as well as failing the process: a report from a program
# a test starts (the real launcher, the reference service, the stand-in game) would otherwise be
# lost in that program's own stderr, which the test may not read.
probar() {  # carpeta informes ctest-arguments...
  local carpeta=$1 informes=$2
  shift 2
  [ "$FASE" != construir ] || return 0
  local inicio=$SECONDS estado=0
  (cd "$carpeta" && xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --output-on-failure -j"$TRABAJOS" "$@" ${extra[@]+"${extra[@]}"}) || estado=$?
  echo "[sanitizadores] $carpeta: tests $((SECONDS - inicio)) s"
  if [ -n "$(ls -A "$informes")" ]; then
    echo "[sanitizadores] $carpeta: sanitizer reports:"
    for informe in "$informes"/*; do
      echo "--- $informe"
      cat "$informe"
    done
    estado=1
  fi
  return $estado
}

carpeta_de_informes() {  # carpeta
  local informes="$RAIZ/$1/informes-sanitizadores"
  rm -rf "$informes"
  mkdir -p "$informes"
  echo "$informes"
}

for etapa in "${etapas[@]}"; do
  case "$etapa" in
    asan)
      carpeta="$PREFIJO-asan"
      construir "$carpeta" address,undefined
      informes=$(carpeta_de_informes "$carpeta")
      export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1:log_path=$informes/asan"
      export LSAN_OPTIONS="suppressions=$RAIZ/sanitizadores/lsan.supp:print_suppressions=0:exitcode=86"
      export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:suppressions=$RAIZ/sanitizadores/ubsan.supp:log_path=$informes/ubsan"
      probar "$carpeta" "$informes" -LE "$EXCLUIR_ASAN_LABELS"
      unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
      ;;
    tsan)
      carpeta="$PREFIJO-tsan"
      # The end-to-end tests are not run here (above): not even built.
      construir "$carpeta" thread -DZENTH_PRUEBAS_E2E=OFF
      informes=$(carpeta_de_informes "$carpeta")
      export TSAN_OPTIONS="halt_on_error=1:exitcode=86:second_deadlock_stack=1:suppressions=$RAIZ/sanitizadores/tsan.supp:log_path=$informes/tsan"
      probar "$carpeta" "$informes" -LE "$EXCLUIR_TSAN_LABELS" -E "$EXCLUIR_TSAN_TESTS"
      unset TSAN_OPTIONS
      ;;
  esac
done
