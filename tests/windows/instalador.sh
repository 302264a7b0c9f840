#!/usr/bin/env bash
# The Windows installer under Wine, as a player meets it:
#   instalador.sh <installer.exe> <a Windows program that runs until killed> [<certificate.pem>]
#
# A fresh Wine profile for the user "José Pérez": the silent install lands in
# %LOCALAPPDATA%\Programs with both shortcuts and says in instalador.log that the WebView2 runtime
# is missing (Wine has none); the installed launcher starts, serves its page and ends with the
# missing-runtime line and exit code 1; a silent uninstall removes the program and keeps
# launcher-config.json; a second install keeps it too, and finds the runtime once its registry
# value exists; an uninstall with /BORRARCONFIG removes it. A launcher running from the folder
# (the long-running program under the launcher's name) makes a silent install end with code 3
# and change nothing. With a certificate, the installed uninstaller's signature is checked too.
#
# Every Wine program runs under `timeout`; the script's own Wine prefix is shut down and deleted
# at the end whatever happens. No display: a message box fails at once instead of waiting for a
# click (the box's text is the console line checked here).
set -euo pipefail

instalador=${1:?usage: instalador.sh <installer.exe> <long-running.exe> [<certificate.pem>]}
larga_duracion=${2:?usage: instalador.sh <installer.exe> <long-running.exe> [<certificate.pem>]}
certificado=${3:-}
WINE=${ZENTH_WINE:-/usr/lib/wine/wine64}
WINESERVER=${ZENTH_WINESERVER:-/usr/lib/wine/wineserver}
LIMITE=90  # seconds for any one Wine program; start-up alone waits at most 12.5 s for its page
PAGINA_RUNTIME="https://developer.microsoft.com/microsoft-edge/webview2/"

fallos=0
comprobar() {  # comprobar <description> <command...>
  local que=$1
  shift
  if "$@"; then
    echo "  ok: $que"
  else
    echo "  FALLO: $que"
    fallos=$((fallos + 1))
  fi
}

temporal=$(mktemp -d /tmp/zenth-paquetes.XXXXXX)
export WINEPREFIX=$temporal/prefijo
export WINEDEBUG=-all
# No Mono or Gecko prompts; no menu entries or icons written into this machine's own desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy
terminar() {
  timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
  rm -rf "$temporal"
}
trap terminar EXIT

# A new profile named like a Spanish-speaking player; Wine names it after $USER.
export USER="José Pérez" LOGNAME="José Pérez"
timeout $LIMITE "$WINE" wineboot -i >/dev/null 2>&1
perfil="$WINEPREFIX/drive_c/users/$USER"

# arrancar <folder> <exe>: runs the launcher from its folder; leaves its output in $salida and its
# exit code in $codigo.
arrancar() {
  salida=$temporal/salida.txt
  set +e
  (cd "$1" && timeout $LIMITE "$WINE" "$2" >"$salida" 2>&1)
  codigo=$?
  set -e
  sed 's/^/    | /' "$salida"
}

comprobar_fin_sin_runtime() {
  comprobar "exit code 1 (got $codigo)" test "$codigo" -eq 1
  comprobar "the page was waited for" grep -q '^\[LANZADOR\] Esperando al servidor local\.\.\.' "$salida"
  comprobar "an [ERROR] line names the missing runtime and its page" \
    grep -q "^\[ERROR\] Falta Microsoft Edge WebView2 Runtime.*${PAGINA_RUNTIME}" "$salida"
}

programa="$perfil/AppData/Local/Programs/Zenth Roleplay Launcher"
accesos=("$perfil/Desktop/Zenth Roleplay Launcher.lnk"
         "$perfil/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zenth Roleplay Launcher.lnk")
instalar() {
  timeout $LIMITE "$WINE" "$instalador" /S
  timeout $LIMITE "$WINESERVER" -w
}
# The uninstaller copies itself away and runs from there; the wait is for the whole prefix.
desinstalar() {
  timeout $LIMITE "$WINE" "$programa/desinstalar.exe" /S "$@"
  timeout $LIMITE "$WINESERVER" -w
}

# The install's own log is UTF-16 with a byte-order mark, as Notepad reads it best.
registro_instalacion() { iconv -f UTF-16 -t UTF-8 "$programa/instalador.log" | tr -d '\r'; }

echo "silent install while a launcher runs from the folder: refused, nothing copied"
mkdir -p "$programa"
cp "$larga_duracion" "$programa/zenth-launcher.exe"
(cd "$programa" && exec timeout $LIMITE "$WINE" zenth-launcher.exe) >/dev/null 2>&1 &
en_marcha=$!
# The stand-in is running once it has written its record (<exe>.<pid>.json).
for _ in $(seq 1 150); do
  compgen -G "$programa/zenth-launcher.exe.*.json" >/dev/null && break
  sleep 0.2
done
comprobar "the stand-in launcher is running" compgen -G "$programa/zenth-launcher.exe.*.json"
antes=$(cd "$programa" && ls -A | sort)
set +e
timeout $LIMITE "$WINE" "$instalador" /S
codigo=$?
set -e
comprobar "exit code 3 (got $codigo)" test "$codigo" -eq 3
comprobar "the folder is as it was" test "$(cd "$programa" && ls -A | sort)" = "$antes"
comprobar "the running program was not replaced" cmp -s "$larga_duracion" "$programa/zenth-launcher.exe"
for a in "${accesos[@]}"; do comprobar "no shortcut: ${a#"$perfil"/}" test ! -e "$a"; done
kill "$en_marcha" 2>/dev/null || true
wait "$en_marcha" 2>/dev/null || true
# Ending the Wine loader's process does not end the program it hosts: the prefix's own server does.
timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
rm -rf "$programa"

echo "silent install"
instalar
for f in zenth-launcher.exe WebView2Loader.dll UI/index.html desinstalar.exe instalador.log; do
  comprobar "installed: $f" test -f "$programa/$f"
done
for a in "${accesos[@]}"; do comprobar "shortcut: ${a#"$perfil"/}" test -f "$a"; done
comprobar "the log says the WebView2 runtime is missing, with its page" \
  grep -q "^WebView2 Runtime: no instalado; descárgalo de ${PAGINA_RUNTIME}\$" <(registro_instalacion)
if [ -n "$certificado" ]; then
  for f in zenth-launcher.exe desinstalar.exe; do
    comprobar "signed, and the signature verifies: $f" \
      osslsigncode verify -CAfile "$certificado" -in "$programa/$f"
  done
fi

echo "the installed launcher"
arrancar "$programa" zenth-launcher.exe
comprobar_fin_sin_runtime

echo "silent uninstall keeps the player's settings"
printf '{"player_name": "Jos\\u00e9"}\n' >"$programa/launcher-config.json"
desinstalar
comprobar "settings kept" test -f "$programa/launcher-config.json"
comprobar "only the settings are left" test "$(ls -A "$programa")" = "launcher-config.json"
for a in "${accesos[@]}"; do comprobar "shortcut removed: ${a#"$perfil"/}" test ! -e "$a"; done

echo "install again with the runtime present, uninstall with /BORRARCONFIG"
timeout $LIMITE "$WINE" reg add 'HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
  /v pv /t REG_SZ /d 131.0.2903.40 /f >/dev/null 2>&1
instalar
comprobar "settings still there after reinstalling" test -f "$programa/launcher-config.json"
comprobar "the log names the runtime's version" grep -q "^WebView2 Runtime: 131.0.2903.40\$" <(registro_instalacion)
desinstalar /BORRARCONFIG
comprobar "program folder gone" test ! -e "$programa"

if [ "$fallos" -ne 0 ]; then
  echo "$fallos check(s) failed"
  exit 1
fi
echo "all checks passed"
