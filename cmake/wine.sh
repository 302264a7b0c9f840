#!/usr/bin/env bash
# Runs one Windows program under Wine, quietly, in the prefix named by WINEPREFIX (default: one per
# user under /tmp). No Mono or Gecko install prompts: the launcher needs neither.
#
#   wine.sh PROGRAM [ARGUMENTS...]   runs it (the build's emulator: every Windows test goes through here)
#   wine.sh --preparar               makes the prefix ready for tests (below)
#
# --preparar creates the prefix if it has none, then starts its server persistent and Wine's own
# service processes (explorer's desktop, services, winedevice, plugplay, rpcss) with every standard
# stream on /dev/null, and keeps the desktop in use so that its explorer stays. Whichever Wine
# program starts them, they inherit its standard handles and outlive it; if that program were a
# test, they would hold the pipe ctest reads its output from, and ctest would wait on a passed test
# until its time-out. Run it under the display the tests use.
#
# Under ctest (ZENTH_LIMITE_CTEST: the test's TIMEOUT, set for every test by tests/CMakeLists.txt)
# the program has a deadline of its own a little before ctest's: a test whose program is still
# running then, or whose output Wine processes still hold after it ended, gets a diagnosis on
# stderr (every Wine process alive, its parent and the pipes it holds open) before its processes
# are ended, and fails. ctest's own kill is a SIGKILL, after which nothing can say why.
# ZENTH_REGISTRO_WINE names a file that each such event is appended to, for the stage's summary.
: "${WINEPREFIX:=/tmp/zenth-wine-$(id -u)}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
CARPETA_WINE=${WINE%/*}
# Wine's session processes: shared by every test of the prefix, never ended for one test's sake.
SERVICIOS_WINE='wineserver|explorer\.exe|services\.exe|winedevice\.exe|plugplay\.exe|svchost\.exe|rpcss\.exe'

es_de_wine() {  # pid
  local exe
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) && [ "${exe%/*}" = "$CARPETA_WINE" ]
}

del_prefijo() {  # pid: true when the process runs in this WINEPREFIX
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"
}

if [ "${1:-}" = --preparar ]; then
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot --init </dev/null >/dev/null 2>&1
  fi
  # wineboot's server lingers a few seconds; a second server cannot start while it does.
  "$WINESERVER" -w
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
  # Wine closes the desktop, and ends its explorer, a second after its last user has gone; the next
  # program that needs it starts a new explorer with that program's standard error. A cmd waiting
  # for ever on a pipe of its own (opened both ways, so no end of input) keeps it in use until the
  # prefix is ended.
  mkfifo "$WINEPREFIX/zenth-escritorio"
  "$WINE" cmd <>"$WINEPREFIX/zenth-escritorio" >/dev/null 2>&1 &
  # Checked, not assumed: the server stays (Debian's wineserver script passes -p0 before ours, and
  # the last one counts) and no process of the prefix has a pipe among its standard streams.
  fallo=0
  persistente=0
  for d in /proc/[0-9]*; do
    pid=${d#/proc/}
    es_de_wine "$pid" && del_prefijo "$pid" || continue
    case $(tr '\0' ' ' <"$d/cmdline") in *wineserver*" -p ") persistente=1 ;; esac
    for n in 0 1 2; do
      destino=$(readlink "$d/fd/$n" 2>/dev/null) || continue
      if [ "$destino" != /dev/null ] && [ "$destino" != "$WINEPREFIX/zenth-escritorio" ]; then
        echo "[wine] $pid ($(tr '\0' ' ' <"$d/cmdline")) has $destino as fd $n" >&2
        fallo=1
      fi
    done
  done
  if [ "$persistente" = 0 ]; then
    echo "[wine] no persistent server is running for $WINEPREFIX" >&2
    fallo=1
  fi
  exit "$fallo"
fi

[ -n "${ZENTH_LIMITE_CTEST:-}" ] || exec "$WINE" "$@"

# --- Under ctest: the program against its own deadline ---
nombre=$1
for argumento in "$@"; do
  case $argumento in --gtest_filter=*) nombre=${argumento#--gtest_filter=} ;; esac
done

# The pipes ctest reads this test's output from.
tuberias=()
for n in 1 2; do
  destino=$(readlink "/proc/$$/fd/$n")
  case $destino in pipe:*) [[ " ${tuberias[*]} " == *" $destino "* ]] || tuberias+=("$destino") ;; esac
done

# ctest's clock starts with the test's own command (ejecutar.sh, say, when it starts a browser before
# this program): the oldest ancestor below ctest.
pid=$$
while padre=$(awk '/^PPid:/ {print $2}' "/proc/$pid/status") && [ "${padre:-0}" -gt 1 ] &&
  [ "$(cat "/proc/$padre/comm")" != ctest ]; do
  pid=$padre
done
[ "${padre:-0}" -gt 1 ] || pid=$$
estado=$(cat "/proc/$pid/stat")
read -r -a campos <<<"${estado##*) }"
read -r activo _ </proc/uptime
transcurrido=$(awk -v a="$activo" -v i="${campos[19]}" -v t="$(getconf CLK_TCK)" 'BEGIN {printf "%d", a - i / t}')
margen=$((ZENTH_LIMITE_CTEST / 3 < 10 ? ZENTH_LIMITE_CTEST / 3 : 10))
plazo=$((SECONDS + ZENTH_LIMITE_CTEST - margen - transcurrido))

# The Wine processes that hold this test's output open for writing (the program too, while it runs).
retenedores() {
  local f pid lista=() expresion=()
  for t in "${tuberias[@]}"; do
    t=${t#pipe:[}
    expresion+=(${expresion[0]+-o} -lname "pipe:?${t%]}?")
  done
  [ ${#expresion[@]} -gt 0 ] || return 0
  for f in $(find /proc/[0-9]*/fd -maxdepth 1 \( "${expresion[@]}" \) 2>/dev/null); do
    pid=${f#/proc/}
    pid=${pid%%/*}
    [ "$pid" != $$ ] || continue
    es_de_wine "$pid" || continue
    # Only the write end: ctest holds the read end.
    (($(awk '/^flags:/ {print $2}' "/proc/$pid/fdinfo/${f##*/}" 2>/dev/null || echo 0) % 4 != 0)) || continue
    [[ " ${lista[*]} " == *" $pid "* ]] || lista+=("$pid")
  done
  echo "${lista[*]}"
}

diagnostico() {  # why
  local d pid padre estado f destino estandar propias otras
  echo "[wine] ===== $nombre: $1"
  echo "[wine] Wine processes alive at $(date -u +%H:%M:%S) UTC: pid, parent, state, command; its standard streams, the fds holding this test's output (<<) and how many other pipes it holds"
  for d in /proc/[0-9]*; do
    pid=${d#/proc/}
    es_de_wine "$pid" || continue
    padre=$(awk '/^PPid:/ {print $2}' "$d/status" 2>/dev/null)
    estado=$(awk '/^State:/ {print $2}' "$d/status" 2>/dev/null)
    estandar="" propias="" otras=0
    for f in "$d"/fd/*; do
      destino=$(readlink "$f" 2>/dev/null) || continue
      case ${f##*/} in 0 | 1 | 2) estandar+=" ${f##*/}:$destino" ;; esac
      case $destino in pipe:*) ;; *) continue ;; esac
      if [[ " ${tuberias[*]} " == *" $destino "* ]]; then
        propias+=" ${f##*/}"
      else
        otras=$((otras + 1))
      fi
    done
    echo "[wine]   $pid parent $padre ($(tr '\0' ' ' <"/proc/$padre/cmdline" 2>/dev/null | cut -c1-60)) $estado: $(tr '\0' ' ' <"$d/cmdline" 2>/dev/null)"
    echo "[wine]       fds$estandar; << on${propias:- none}; $otras other pipes"
  done
  echo "[wine] ====="
}

registrar() {  # event [detail]
  [ -z "${ZENTH_REGISTRO_WINE:-}" ] || printf '%s %s %s\n' "$1" "$nombre" "${2:-}" >>"$ZENTH_REGISTRO_WINE"
}

# Ends the program and the Wine processes that hold this test's output, save Wine's own session
# processes (ending those would break every other test of the prefix; the diagnosis names them).
terminar() {
  local pid
  kill -9 "$programa" 2>/dev/null
  for pid in $(retenedores); do
    if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qE "(^|\\\\|/)($SERVICIOS_WINE)"; then
      echo "[wine] left running, Wine's own: $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline"))"
    else
      kill -9 "$pid" 2>/dev/null
    fi
  done
  wait "$programa" 2>/dev/null
}

"$WINE" "$@" &
programa=$!
restante=$((plazo - SECONDS))
sleep $((restante > 0 ? restante : 0)) &
reloj=$!
wait -n -p acabado "$programa" "$reloj"
codigo=$?
if [ "${acabado:-}" = "$programa" ]; then
  kill "$reloj" 2>/dev/null
  wait "$reloj" 2>/dev/null
  # A process the test started may take a moment to end after it; one still holding the output
  # seconds later is named, and waited for until the deadline.
  gracia=$((SECONDS + 5))
  quedan=$(retenedores)
  while [ -n "$quedan" ] && [ "$SECONDS" -lt "$plazo" ]; do
    if [ "$SECONDS" -ge "$gracia" ] && [ "$gracia" -gt 0 ]; then
      echo "[wine] $nombre: the program ended (code $codigo) but Wine processes still hold its output; waiting for them until the deadline:" >&2
      retenedores_vistos=""
      for pid in $quedan; do
        echo "[wine]   $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
        retenedores_vistos+=" $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | sed 's/ *$//; s/.*[\\/]//')"
      done
      registrar "retenida" "by$retenedores_vistos"
      gracia=0
    fi
    sleep 0.5
    quedan=$(retenedores)
  done
  [ -n "$quedan" ] || exit "$codigo"
  diagnostico "it ended (code $codigo) but Wine processes still hold its output, $((ZENTH_LIMITE_CTEST - margen)) s after the test started" >&2
  registrar plazo
  terminar >&2
  echo "[wine] FAILED: $nombre: its output was held past the deadline" >&2
  exit 1
fi
diagnostico "still running $((ZENTH_LIMITE_CTEST - margen)) s after the test started (ctest's time-out: $ZENTH_LIMITE_CTEST s)" >&2
registrar plazo
terminar >&2
echo "[wine] FAILED: $nombre: ran past its deadline; its processes were ended" >&2
exit 1
