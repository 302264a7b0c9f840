#!/usr/bin/env bash
# The launcher's demo, with no community server at hand. Prepares build/demo/ afresh:
#   servicio/          the reference community service's data: the game's clean files (its whitelist
#                      and its /updates/ downloads), the throw-away CA, the service's log
#   GTA San Andreas/   the player's game folder, a copy of the clean files; samp.exe and gta_sa.exe
#                      are stand-ins that wait until they are killed
#   servidor-juego/    the reference game server's values (datos.json, read again at every query,
#                      so editing it changes the status the page shows)
#   launcher/          a copy of build/dist with the despliegue.json that points at the service and
#                      the game server and a launcher-config.json that names the player and the game
#                      folder; the launcher's support log appears in launcher/logs/
# then starts the service and the game server on loopback and the launcher in front of them.
# Closing the launcher stops both and any stand-in game still running. build/dist itself is left
# as built.
#
# Usage: scripts/demo.sh   (after a build: scripts/iniciar.sh builds and then runs this)
# BUILD_DIR picks another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath -m "${BUILD_DIR:-build}")
DEMO="$BUILD/demo"
JUEGO="$DEMO/GTA San Andreas"
ORIGINAL="$DEMO/servicio/juego-original"
JUGADOR="Zenth_Demo"
ESPERA_SERVICIO_S=20

fallo() {
  echo "demo: $*" >&2
  exit 1
}

for programa in dist/zenth-launcher tools/servicio-referencia tools/servidor-juego-referencia tools/juego-demo; do
  [ -x "$BUILD/$programa" ] || fallo "falta $BUILD/$programa; compílalo antes con scripts/iniciar.sh"
done
# Under sudo the window is root's: let it use the desktop user's X cookie when sudo dropped it.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ -z "${XAUTHORITY:-}" ]; then
  cookie="$(getent passwd "$SUDO_USER" | cut -d: -f6)/.Xauthority"
  if [ -r "$cookie" ]; then export XAUTHORITY="$cookie"; fi
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  fallo "no hay pantalla (DISPLAY vacío): arráncalo desde un escritorio o con xvfb-run"
fi
# The demo is rebuilt from scratch below: a demo launcher still open would lose its folder under it
# (and a new start there would only bring that one to the front).
lanzador_demo="$(realpath -m "$DEMO/launcher/zenth-launcher")"
for exe in /proc/[0-9]*/exe; do
  if [ "$(readlink "$exe" 2>/dev/null)" = "$lanzador_demo" ]; then
    fallo "la demo ya está abierta; ciérrala y vuelve a intentarlo"
  fi
done

# --- the game's clean files, as the community publishes them ----------------------------------
rm -rf -- "$DEMO"
mkdir -p "$ORIGINAL" "$DEMO/launcher" "$DEMO/servidor-juego"

archivo() {  # archivo <relative path> <size in bytes>
  mkdir -p "$(dirname "$ORIGINAL/$1")"
  head -c "$2" /dev/urandom >"$ORIGINAL/$1"
}
install -m 0755 "$BUILD/tools/juego-demo" "$ORIGINAL/gta_sa.exe"
install -m 0755 "$BUILD/tools/juego-demo" "$ORIGINAL/samp.exe"
archivo samp.dll 2400000
archivo samp.saa 180000
archivo bass.dll 96000
archivo eax.dll 188000
archivo ogg.dll 45000
archivo vorbis.dll 1060000
archivo vorbisFile.dll 62000
archivo stream.ini 900
archivo gtaweap3.ttf 90000
archivo sampaux3.ttf 70000
for dat in gta.dat default.dat object.dat timecyc.dat water.dat popcycle.dat surface.dat weapon.dat \
  melee.dat pedstats.dat shopping.dat procobj.dat; do
  archivo "data/$dat" 24000
done
for ide in default.ide peds.ide vehicles.ide; do archivo "data/$ide" 30000; done
archivo data/handling.cfg 60000
archivo data/carcols.dat 12000
for zona in LA SF vegas country interior leveldes generic veg_objects; do
  for n in $(seq 12); do archivo "data/maps/$zona/${zona}_$n.ipl" $((2000 + n * 1500)); done
  archivo "data/maps/$zona/$zona.ide" 40000
done
for n in $(seq 0 63); do archivo "data/Paths/NODES$n.DAT" $((9000 + n * 300)); done
archivo data/script/main.scm 3000000
archivo data/script/script.img 2500000
for n in $(seq 24); do archivo "models/generic/objeto_$n.dff" $((5000 + n * 900)); done
archivo models/gta3.img 24000000
archivo models/gta_int.img 6000000
archivo models/player.img 900000
archivo models/effects.fxp 700000
for txd in fonts hud misc particle pcbtns; do archivo "models/$txd.txd" 300000; done
archivo models/coll/weapons.col 40000
archivo anim/anim.img 3000000
archivo anim/cuts.img 4000000
archivo anim/ped.ifp 1200000
archivo text/american.gxt 400000
archivo text/spanish.gxt 420000
archivo audio/CONFIG/BankLkup.dat 5000
archivo audio/SFX/GENRL 2000000
archivo movies/Logo.mpg 1500000

# The player's folder starts clean: a copy of what the service publishes.
cp -a "$ORIGINAL" "$JUEGO"

# --- the reference community service on loopback ------------------------------------------------
# A fresh key for each demo, shared by the service and the launcher's despliegue.json.
CLAVE=$(openssl rand -hex 16)
cat >"$DEMO/servicio/datos.json" <<EOF
{
  "registrados": ["$JUGADOR"],
  "clave_launcher": "$CLAVE",
  "carpeta_juego": "juego-original"
}
EOF

SERVICIO_PID=""
SERVIDOR_JUEGO_PID=""
LAUNCHER_PID=""

# Stand-in games started from the demo's folders, found by the executable they run (one find, not
# one readlink per process: it runs at exit and should not keep the terminal waiting).
pids_juegos_demo() {
  local patron
  patron=$(sed 's/[][*?\\]/\\&/g' <<<"$DEMO")
  find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$patron/*" 2>/dev/null | cut -d/ -f3
}

# A launcher still open when the script is interrupted is asked to end and, since the audio library
# may keep SIGTERM for itself, killed after a short grace; the service ends on SIGTERM.
terminar() {
  local pid intento
  for pid in "$LAUNCHER_PID" "$SERVICIO_PID" "$SERVIDOR_JUEGO_PID"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || continue
    for intento in $(seq 20); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for pid in $(pids_juegos_demo); do kill -KILL "$pid" 2>/dev/null || true; done
}
trap terminar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$BUILD/tools/servicio-referencia" --config "$DEMO/servicio/datos.json" --ca "$DEMO/servicio/ca-demo.pem" \
  --estado "$DEMO/servicio/estado.json" >"$DEMO/servicio/servicio.log" 2>&1 &
SERVICIO_PID=$!

for intento in $(seq $((ESPERA_SERVICIO_S * 10))); do
  [ -s "$DEMO/servicio/estado.json" ] && break
  kill -0 "$SERVICIO_PID" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$DEMO/servicio/estado.json" ]; then
  cat "$DEMO/servicio/servicio.log" >&2 || true
  fallo "el servicio de la comunidad de demostración no arrancó"
fi
# One line of JSON written by the service: {"ca":..,"clave_publica":..,"pid":..,"puerto":..,"url":..}
ESTADO=$(cat "$DEMO/servicio/estado.json")
URL=$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' <<<"$ESTADO")
CLAVE_PUBLICA=$(sed -n 's/.*"clave_publica":"\([^"]*\)".*/\1/p' <<<"$ESTADO")
[ -n "$URL" ] || fallo "no se entiende $DEMO/servicio/estado.json"

# --- the reference game server on loopback: the status in the page's top bar --------------------
cat >"$DEMO/servidor-juego/datos.json" <<EOF
{
  "nombre": "Zenth Roleplay | Demo",
  "jugadores": 12,
  "maximo": 500,
  "modo": "Zenth RP",
  "idioma": "Español"
}
EOF
"$BUILD/tools/servidor-juego-referencia" --config "$DEMO/servidor-juego/datos.json" \
  --estado "$DEMO/servidor-juego/estado.json" >"$DEMO/servidor-juego/servidor.log" 2>&1 &
SERVIDOR_JUEGO_PID=$!
for intento in $(seq $((ESPERA_SERVICIO_S * 10))); do
  [ -s "$DEMO/servidor-juego/estado.json" ] && break
  kill -0 "$SERVIDOR_JUEGO_PID" 2>/dev/null || break
  sleep 0.1
done
PUERTO_JUEGO=$(sed -n 's/.*"puerto":\([0-9]*\).*/\1/p' "$DEMO/servidor-juego/estado.json" 2>/dev/null || true)
if [ -z "$PUERTO_JUEGO" ]; then
  cat "$DEMO/servidor-juego/servidor.log" >&2 || true
  fallo "el servidor de juego de demostración no arrancó"
fi

# --- the launcher's copy, pointed at the service ----------------------------------------------
cp "$BUILD/dist/zenth-launcher" "$DEMO/launcher/"
cp -r "$BUILD/dist/UI" "$DEMO/launcher/"

# A JSON string literal for a path (the build folder may hold quotes or backslashes).
json_texto() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

cat >"$DEMO/launcher/despliegue.json" <<EOF
{
  "WEB_BASE_URL": "$URL",
  "LAUNCHER_KEY": "$CLAVE",
  "SERVER_IP": "127.0.0.1",
  "SERVER_PORT": "$PUERTO_JUEGO",
  "CA_CERTIFICADOS": "../servicio/ca-demo.pem",
  "CLAVE_PUBLICA_ACTUALIZACION": "$CLAVE_PUBLICA"
}
EOF
# The settings file exactly as the launcher writes it (CR LF between lines, none at the end).
printf '{\r\n    "PlayerName": "%s",\r\n    "GtaPath": %s\r\n}' "$JUGADOR" "$(json_texto "$JUEGO")" \
  >"$DEMO/launcher/launcher-config.json"

cat <<EOF

=== Demo del launcher de Zenth Roleplay ===
Servicio de la comunidad: $URL (registro en $DEMO/servicio/servicio.log)
Servidor de juego: 127.0.0.1:$PUERTO_JUEGO (cambia $DEMO/servidor-juego/datos.json
  y la barra superior lo muestra en 15 s como mucho)
Jugador registrado: $JUGADOR (cualquier otro nombre no está registrado)
Carpeta del juego: $JUEGO

1. "Verificar y escanear": comprueba el jugador y la carpeta, con su progreso.
2. "Jugar": inicia samp.exe y gta_sa.exe de demostración.
3. Con el juego abierto, deja un archivo prohibido en la carpeta:
       touch "$JUEGO/cheat.asi"
   y el monitor cierra el juego en unos segundos ("Anti-Cheat Activo").
4. "Reparar": restaura lo que falte o se haya cambiado y envía cheat.asi a la papelera del
   escritorio, de donde puedes recuperarlo (solo se borra del todo si no hay papelera que pueda
   guardarlo); launcher.log dice adónde fue cada archivo.
5. "Registros" abre $DEMO/launcher/logs, donde launcher.log guarda cada línea de consola.
Cerrar el launcher detiene el servicio y el servidor de juego de demostración.

EOF

"$DEMO/launcher/zenth-launcher" &
LAUNCHER_PID=$!
set +e
wait "$LAUNCHER_PID"
CODIGO=$?
set -e
LAUNCHER_PID=""
exit "$CODIGO"
