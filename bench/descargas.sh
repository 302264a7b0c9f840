#!/usr/bin/env bash
# The repair's downloads over an emulated player's link, against the tools a player could use.
#
# Builds a link of 75 ms each way and 20 Mbit/s between two network namespaces made for the run
# (a vde_switch with a tap in each, one wirefilter between the two switches: this kernel has no
# netem), checks its round trip with ping, and serves, from Debian's nginx in the server's
# namespace (TLS 1.3, HTTP/2, a throw-away CA), /updates/ and a static /api/whitelist.php. Three
# folders (bench/carpetas_descargas.py, the same bytes every run): "pequenos" (300 files of
# 4-64 KiB), "grande" (one 40 MiB file) and "mixta" (both). In the player's namespace, each of
# BENCH_REPS rounds (default 3), interleaved so that other load on the machine falls on all alike:
#   - the launcher's repair (bench_descargas: LauncherAPI::reparar_carpeta_gta) on a folder that
#     holds only gta_sa.exe and samp.exe, once per folder; its restore pass is timed from the first
#     entry's progress step to the cleaning step;
#   - `curl --parallel` (HTTP/2, its default 50 in flight) fetching the same files, once per folder;
#   - the launcher's repair of "grande" with its connection cut once (`ss -K` in the server's
#     namespace) when half the file has been acknowledged; repaired again, at most twice more, while
#     the folder is not whole, as a player would press the button again.
# Then, once (BENCH_ANTES=0 leaves it out: it takes almost four minutes), the "mixta" files one
# request at a time with a new connection each, the way the launcher downloaded before its engine:
# one `curl --http1.1` process per file, timed per file, so that the small files and the large
# one get their own sums.
# Prints the best round of each and, one a line:
#   ratio curl X.XX    the repair's restore pass on "mixta" / curl --parallel on "mixta"
#   ratio limite X.XX  the same pass / the link's bound (bytes x 8 / 20 Mbit/s + 3 measured pings)
#   ratio corte X.XX   bytes nginx sent for the large file ($bytes_sent) / its size, cut once
#   antes <folder> S   seconds, one request at a time on a new connection each
#   conexiones N       TCP connections that carried the repair's downloads of "mixta"
#
# Usage (as root: it makes network namespaces): bench/descargas.sh [-n N] [--sin-antes]
# Environment: BUILD_DIR (default build), BENCH_REPS (as -n), BENCH_ANTES, BENCH_NUCLEOS (default
# 2-14: every process of the link, the server and the player is pinned there), BENCH_KEEP=1 keeps
# the work folder (/tmp/zenth-descargas.*), BENCH_PEQUENOS (default 300: fewer small files, only to
# check the script itself quickly).
# Needs vde2, nginx, curl and ping: missing ones are installed with scripts/instalar-dependencias.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
REPS=${BENCH_REPS:-3}
ANTES=${BENCH_ANTES:-1}
NUCLEOS=${BENCH_NUCLEOS:-2-14}
while (($#)); do
  case "$1" in
    -n) REPS=$2; shift 2 ;;
    --sin-antes) ANTES=0; shift ;;
    *) echo "uso: bench/descargas.sh [-n N] [--sin-antes]" >&2; exit 2 ;;
  esac
done
[[ "$REPS" =~ ^[1-9][0-9]*$ ]] || { echo "-n: un número de rondas, 1 o más" >&2; exit 2; }
if [[ $(id -u) != 0 ]]; then
  echo "hace falta root: el banco crea espacios de red" >&2
  exit 1
fi
for programa in vde_switch wirefilter nginx curl ping; do
  command -v "$programa" >/dev/null || { scripts/instalar-dependencias.sh vde2 nginx curl iputils-ping; break; }
done

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
taskset -c "$NUCLEOS" cmake --build "$BUILD" -j4 --target bench_descargas >/dev/null
BENCH=$(realpath "$BUILD/bench/bench_descargas")

# --- the link ------------------------------------------------------------------------------------
RETARDO_MS=75
BANDA=2500000              # wirefilter's -b: bytes of Ethernet frames per second, each way
BITS_POR_S=$((BANDA * 8))
SERVIDOR=10.98.0.1
JUGADOR=10.98.0.2
NS_S=zd-servidor-$$
NS_J=zd-jugador-$$
D=$(mktemp -d /tmp/zenth-descargas.XXXXXX)
# nginx's workers run as www-data and read the served files from here.
chmod 755 "$D"
PIDS=()
NGINX=""

terminar() {
  set +e
  if [[ -n "$NGINX" ]]; then
    kill "$NGINX" 2>/dev/null
    esperar 50 terminado "$NGINX"
  fi
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for f in "$D"/sw-*.pid; do [[ -f "$f" ]] && kill "$(cat "$f")" 2>/dev/null; done
  # Whatever is left inside the namespaces was started by this run (a repair cut short by ^C).
  for ns in "$NS_S" "$NS_J"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  done
  sleep 0.2
  for ns in "$NS_S" "$NS_J"; do ip netns del "$ns" 2>/dev/null; done
  if [[ "${BENCH_KEEP:-0}" == 1 ]]; then echo "carpeta de trabajo: $D" >&2; else rm -rf "$D"; fi
}
trap terminar EXIT
trap 'exit 130' INT TERM

en_servidor() { ip netns exec "$NS_S" taskset -c "$NUCLEOS" "$@"; }
en_jugador() { ip netns exec "$NS_J" taskset -c "$NUCLEOS" "$@"; }
# Bounded polling: "$@" until it succeeds, at most $1 tenths of a second.
esperar() {
  local n=$1
  shift
  for ((i = 0; i < n; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}
terminado() { ! kill -0 "$1" 2>/dev/null; }

ip netns add "$NS_S"
ip netns add "$NS_J"
for lado in 1 2; do
  ns=$([[ $lado == 1 ]] && echo "$NS_S" || echo "$NS_J")
  ip netns exec "$ns" taskset -c "$NUCLEOS" vde_switch --daemon --hub --tap tap0 --sock "$D/sw-$lado" \
    --pidfile "$D/sw-$lado.pid" </dev/null >"$D/sw-$lado.log" 2>&1
  esperar 50 test -S "$D/sw-$lado/ctl" || { echo "vde_switch no arrancó" >&2; exit 1; }
done
# wirefilter's -v reads a console on standard input and ends at its end: a FIFO that a sleeping
# process holds open keeps it running, and both have a pid to end.
mkfifo "$D/consola"
taskset -c "$NUCLEOS" wirefilter -v "$D/sw-1:$D/sw-2" -d "$RETARDO_MS" -b "$BANDA" <"$D/consola" >"$D/wirefilter.log" 2>&1 &
PIDS+=($!)
sleep infinity >"$D/consola" &
PIDS+=($!)
for lado in 1 2; do
  ns=$([[ $lado == 1 ]] && echo "$NS_S" || echo "$NS_J")
  ip -n "$ns" link set lo up
  ip -n "$ns" link set tap0 address "02:00:00:00:00:0$lado" mtu 1500 up
  ip -n "$ns" addr add "10.98.0.$lado/24" dev tap0
done
# Without static entries ARP would pay the link's delay inside the first exchanges.
ip -n "$NS_S" neigh replace "$JUGADOR" lladdr 02:00:00:00:00:02 dev tap0 nud permanent
ip -n "$NS_J" neigh replace "$SERVIDOR" lladdr 02:00:00:00:00:01 dev tap0 nud permanent
PING=$(en_jugador ping -c 10 -i 0.2 -q "$SERVIDOR" | awk -F'[/ ]' '/^rtt/ { print $7, $8, $9 }')
read -r PING_MIN PING_MEDIA PING_MAX <<<"$PING"
echo "ping ${PING_MEDIA} ms (mín ${PING_MIN}, máx ${PING_MAX}; 10 ecos sobre el enlace en reposo)"
if ! awk -v p="$PING_MEDIA" -v r="$RETARDO_MS" 'BEGIN { exit !(p >= 2 * r && p <= 2 * r + 40) }'; then
  echo "el enlace no tiene el retardo esperado (~$((2 * RETARDO_MS)) ms de ida y vuelta)" >&2
  exit 1
fi

# --- the files and the server --------------------------------------------------------------------
python3 bench/carpetas_descargas.py "$D" "${BENCH_PEQUENOS:-300}" 2>"$D/carpetas.log"
mkdir -p "$D/web/api" "$D/nginx"
URL=https://$SERVIDOR
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=zenth-banco-ca \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$D/ca.key" -out "$D/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$SERVIDOR" \
  -keyout "$D/servidor.key" -out "$D/servidor.csr" 2>/dev/null
printf 'subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$SERVIDOR" >"$D/ext.cnf"
openssl x509 -req -in "$D/servidor.csr" -CA "$D/ca.pem" -CAkey "$D/ca.key" -CAcreateserial -days 2 \
  -extfile "$D/ext.cnf" -out "$D/servidor.pem" 2>/dev/null
chmod 644 "$D/servidor.key"
LOG=$D/acceso.log
cat >"$D/nginx.conf" <<EOF
worker_processes 2;
pid $D/nginx.pid;
error_log $D/nginx-error.log;
events { worker_connections 1024; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  log_format banco '\$connection \$bytes_sent \$body_bytes_sent \$request \$status';
  access_log $LOG banco;
  sendfile on;
  server {
    # What nginx has written counts in \$bytes_sent; what still sits in the socket's buffer when the
    # connection is cut never crosses the link. Left to itself the kernel grows that buffer to
    # about 4 MB behind the link's unbounded queue; 1 MB (2 MB once the kernel doubles it) still
    # keeps the link full (40 MiB in 19.2 s either way, measured here; 512k slowed it to 23 s).
    listen $SERVIDOR:443 ssl http2 sndbuf=1m;
    ssl_certificate $D/servidor.pem;
    ssl_certificate_key $D/servidor.key;
    ssl_protocols TLSv1.3;
    root $D/web;
    location /updates/ { }
    location = /api/whitelist.php { types { } default_type application/json; }
  }
}
EOF
ip netns exec "$NS_S" taskset -c "$NUCLEOS" nginx -e "$D/nginx-error.log" -p "$D/nginx" -c "$D/nginx.conf" \
  -g 'daemon off;' </dev/null >"$D/nginx-salida.log" 2>&1 &
NGINX=$!
escucha() { [[ -n $(ip netns exec "$NS_S" ss -ltnH "sport = :443") ]]; }
esperar 100 escucha || { echo "nginx no arrancó:" >&2; cat "$D/nginx-error.log" >&2; exit 1; }
cp "$D/whitelist-mixta.json" "$D/web/api/whitelist.php"
PROTOCOLO=$(en_jugador curl -sv --max-time 20 --cacert "$D/ca.pem" -o /dev/null "$URL/api/whitelist.php" 2>&1 |
  grep -oE 'SSL connection using TLSv[0-9.]+|using HTTP/2' | paste -sd' ')
[[ "$PROTOCOLO" == *TLSv1.3*HTTP/2* ]] || { echo "el servidor no habla TLS 1.3 con HTTP/2: $PROTOCOLO" >&2; exit 1; }

# --- one measurement each --------------------------------------------------------------------------
JUEGO=$D/juego
SUMAS=$D/sumas
bytes_de() { awk '{ s += $2 } END { print s }' < <(xargs -a "$D/claves-$1.txt" -I{} stat -c '%n %s' "$D/web/updates/{}"); }
archivos_de() { wc -l <"$D/claves-$1.txt"; }
lineas_log() { wc -l <"$LOG"; }
# The access log's lines for /updates/ since line $1: "connection bytes_sent path status".
descargas_desde() { tail -n +"$(($1 + 1))" "$LOG" | awk '$5 ~ "^/updates/" { print $1, $2, $5, $7 }'; }
# nginx writes a request's line once its last byte is handed to the system: wait (bounded) until
# the folder's every file has its line.
hay_lineas() { (($(descargas_desde "$1" | wc -l) >= $2)); }
esperar_log() { esperar 50 hay_lineas "$1" "$2"; }
completa() { (cd "$1" && sha256sum --status -c "$D/sumas-$2.txt" 2>/dev/null); }
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mejor() { sort -g | head -1; }
lista() { paste -sd' '; }

# The launcher's repair of folder $1 into $JUEGO, a folder holding only the two executables. Prints
# bench_descargas' lines.
reparar() {
  cp "$D/whitelist-$1.json" "$D/web/api/whitelist.php"
  en_jugador "$BENCH" "$URL" "$D/ca.pem" "$JUEGO" "$D/trabajo"
}
vaciar_juego() {
  rm -rf "$JUEGO"
  mkdir -p "$JUEGO"
  cp "$D/base/gta_sa.exe" "$D/base/samp.exe" "$JUEGO/"
}
# "pasada_s total_s connections", after checking that the folder came out whole.
medir_launcher() {
  local desde salida
  vaciar_juego
  desde=$(lineas_log)
  salida=$(reparar "$1")
  if [[ $(awk '$1 == "exito" { print $2 }' <<<"$salida") != 1 ]] || ! completa "$JUEGO" "$1"; then
    echo "la reparación de «$1» no dejó la carpeta completa:" >&2
    echo "$salida" >&2
    exit 1
  fi
  esperar_log "$desde" "$(archivos_de "$1")" || true
  echo "$(awk '$1 == "pasada_s" { print $2 }' <<<"$salida") $(awk '$1 == "total_s" { print $2 }' <<<"$salida")" \
    "$(descargas_desde "$desde" | awk '{ print $1 }' | sort -u | wc -l)"
}
# "seconds connections" of curl --parallel fetching folder $1's files.
medir_curl() {
  local desde inicio fin
  rm -rf "$D/curl"
  desde=$(lineas_log)
  inicio=$EPOCHREALTIME
  en_jugador curl --parallel --http2 --cacert "$D/ca.pem" --fail -s --no-progress-meter --create-dirs \
    -K "$D/curl-$1.cfg" 2>>"$D/curl.log"
  fin=$EPOCHREALTIME
  completa "$D/curl" "$1" || { echo "curl --parallel no trajo «$1» entero" >&2; exit 1; }
  esperar_log "$desde" "$(archivos_de "$1")" || true
  echo "$(awk -v a="$inicio" -v b="$fin" 'BEGIN { printf "%.3f", b - a }')" \
    "$(descargas_desde "$desde" | awk '{ print $1 }' | sort -u | wc -l)"
}
for carpeta in pequenos grande mixta; do
  while read -r clave; do
    printf 'url = "%s/updates/%s"\noutput = "%s/curl/%s"\n' "$URL" "$clave" "$D" "$clave"
  done <"$D/claves-$carpeta.txt" >"$D/curl-$carpeta.cfg"
done

# The large file's connection, cut once half of the file is acknowledged. Prints "ratio passes
# seconds_of_the_first sent_bytes".
GRANDE=$(head -1 "$D/claves-grande.txt")
TAM_GRANDE=$(stat -c %s "$D/web/updates/$GRANDE")
# "peer_port bytes_acked" of each connection to nginx.
conexiones_servidor() {
  ip netns exec "$NS_S" ss -tniH state established "sport = :443" |
    awk '/^[0-9]/ || /:443 / { n = split($0, c, " "); split(c[n], p, ":"); puerto = p[length(p)] }
         /bytes_acked:/ { match($0, /bytes_acked:[0-9]+/); print puerto, substr($0, RSTART + 12, RLENGTH - 12) }'
}
medir_corte() {
  local desde salida inicio fin cortada="" pasadas=1 repara
  vaciar_juego
  desde=$(lineas_log)
  inicio=$EPOCHREALTIME
  reparar grande >"$D/corte.txt" &
  repara=$!
  # Bounded: 0.02 s a poll, at most three minutes.
  for ((i = 0; i < 9000; i++)); do
    kill -0 "$repara" 2>/dev/null || break
    cortada=$(conexiones_servidor | awk -v m="$((TAM_GRANDE / 2))" '$2 >= m { print $1; exit }')
    [[ -z "$cortada" ]] || break
    sleep 0.02
  done
  [[ -n "$cortada" ]] && ip netns exec "$NS_S" ss -K -tn state established "( sport = :443 and dport = :$cortada )" >/dev/null
  wait "$repara" || true
  fin=$EPOCHREALTIME
  [[ -n "$cortada" ]] || { echo "la descarga grande terminó sin llegar a cortarse" >&2; exit 1; }
  while ! completa "$JUEGO" grande && ((pasadas < 3)); do
    reparar grande >/dev/null
    pasadas=$((pasadas + 1))
  done
  completa "$JUEGO" grande || { echo "tras $pasadas reparaciones el archivo grande sigue sin estar" >&2; exit 1; }
  esperar_log "$desde" "$pasadas" || true
  salida=$(descargas_desde "$desde" | awk -v g="/updates/$GRANDE" '$3 == g { s += $2 } END { print s + 0 }')
  echo "$(cociente "$salida" "$TAM_GRANDE") $pasadas $(awk -v a="$inicio" -v b="$fin" 'BEGIN { printf "%.2f", b - a }') $salida"
}

# --- the rounds ------------------------------------------------------------------------------------
CARGA_ANTES=$(uptime)
declare -A L C
CORTES=()
for ((r = 1; r <= REPS; r++)); do
  for carpeta in pequenos grande mixta; do
    L[$carpeta]+="$(medir_launcher "$carpeta")"$'\n'
    C[$carpeta]+="$(medir_curl "$carpeta")"$'\n'
  done
  CORTES+=("$(medir_corte)")
  echo "ronda $r de $REPS hecha" >&2
done

ANTES_SAL=""
if [[ "$ANTES" == 1 ]]; then
  rm -rf "$D/curl"
  grupo_de() { [[ "$1" == "$GRANDE" ]] && echo grande || echo pequenos; }
  inicio_antes=$EPOCHREALTIME
  while read -r clave; do
    ANTES_SAL+="$(grupo_de "$clave") $(en_jugador curl --http1.1 --cacert "$D/ca.pem" --fail -s --create-dirs \
      -o "$D/curl/$clave" -w '%{time_total}' "$URL/updates/$clave")"$'\n'
  done <"$D/claves-mixta.txt"
  fin_antes=$EPOCHREALTIME
  completa "$D/curl" mixta || { echo "la descarga de uno en uno no trajo «mixta» entera" >&2; exit 1; }
fi
CARGA_DESPUES=$(uptime)

# --- the report ------------------------------------------------------------------------------------
columna() { awk -v c="$1" 'NF { print $c }'; }
BYTES_MIXTA=$(bytes_de mixta)
LIMITE=$(awk -v b="$BYTES_MIXTA" -v bps="$BITS_POR_S" -v p="$PING_MEDIA" 'BEGIN { printf "%.2f", b * 8 / bps + 3 * p / 1000 }')
echo "enlace: ${RETARDO_MS} ms por sentido, $((BITS_POR_S / 1000000)) Mbit/s (wirefilter -d $RETARDO_MS -b $BANDA entre dos vde_switch en espacios de red propios), MTU 1500"
echo "servidor: nginx $(nginx -v 2>&1 | sed 's|.*/||'), TLS 1.3, HTTP/2; cliente de referencia: $(curl --version | head -1 | cut -d' ' -f1-2)"
echo "máquina: $(nproc) núcleos; procesos del enlace, el servidor y el jugador fijados a $NUCLEOS (taskset)"
echo "carga al empezar: ${CARGA_ANTES##*load average: }; al acabar: ${CARGA_DESPUES##*load average: }"
for carpeta in pequenos grande mixta; do
  echo "carpeta $carpeta: $(archivos_de "$carpeta") archivos, $(bytes_de "$carpeta") bytes"
done
echo "mejor de $REPS rondas, segundos (todas entre paréntesis):"
for carpeta in pequenos grande mixta; do
  echo "launcher $carpeta: pasada de restauración $(columna 1 <<<"${L[$carpeta]}" | mejor) s ($(columna 1 <<<"${L[$carpeta]}" | lista)), llamada completa $(columna 2 <<<"${L[$carpeta]}" | mejor) s ($(columna 2 <<<"${L[$carpeta]}" | lista)), conexiones $(columna 3 <<<"${L[$carpeta]}" | lista)"
  echo "curl --parallel $carpeta: $(columna 1 <<<"${C[$carpeta]}" | mejor) s ($(columna 1 <<<"${C[$carpeta]}" | lista)), conexiones $(columna 2 <<<"${C[$carpeta]}" | lista)"
done
echo "  (la pasada de restauración va del primer paso de progreso al de limpieza; la llamada completa añade la petición de la whitelist y la limpieza)"
echo "límite del enlace para mixta: $LIMITE s ($BYTES_MIXTA bytes × 8 / $((BITS_POR_S / 1000000)) Mbit/s + 3 × $PING_MEDIA ms)"
PASADA_MIXTA=$(columna 1 <<<"${L[mixta]}" | mejor)
echo "ratio curl $(cociente "$PASADA_MIXTA" "$(columna 1 <<<"${C[mixta]}" | mejor)")"
echo "ratio limite $(cociente "$PASADA_MIXTA" "$LIMITE")"
echo "corte al 50 % de $GRANDE ($TAM_GRANDE bytes), por ronda «ratio reparaciones segundos_de_la_primera bytes_enviados»: $(printf '%s, ' "${CORTES[@]}" | sed 's/, $//')"
echo "ratio corte $(printf '%s\n' "${CORTES[@]}" | columna 1 | mejor)"
if [[ "$ANTES" == 1 ]]; then
  echo "antes (una vez): un proceso curl --http1.1 por archivo, una petición cada vez y una conexión nueva cada una; mixta de reloj $(awk -v a="$inicio_antes" -v b="$fin_antes" 'BEGIN { printf "%.2f", b - a }') s"
  for carpeta in pequenos grande; do
    echo "antes $carpeta $(awk -v g="$carpeta" '$1 == g { s += $2 } END { printf "%.2f", s }' <<<"$ANTES_SAL")"
  done
  echo "antes mixta $(awk 'NF { s += $2 } END { printf "%.2f", s }' <<<"$ANTES_SAL")"
else
  echo "antes omitido (BENCH_ANTES=0)"
fi
echo "conexiones $(columna 3 <<<"${L[mixta]}" | sort -g | tail -1)"
