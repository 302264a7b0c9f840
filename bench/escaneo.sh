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
  python3 - "$DIR" <<'PY'
import hashlib, json, os, random, sys

raiz = sys.argv[1]
juego = os.path.join(raiz, "GTA San Andreas")
rnd = random.Random(20240501)
LIMITE = 31457280
OBJETIVO_HASH = 600 * 1000 * 1000

# (relative path, size, whitelisted)
archivos = []
def agregar(ruta, tam, listado=True):
    archivos.append([ruta, tam, listado])

# Top of the folder, as shipped.
for nombre, tam in [("gta_sa.exe", 14383616), ("samp.exe", 577536), ("samp.dll", 2199552),
                    ("vorbisFile.dll", 53248), ("eax.dll", 188416), ("stream.ini", 200)]:
    agregar(nombre, tam)
# Small data files: a few hundred, 100 B to 8 KB. Mixed letter case, as real folders have.
carpetas_datos = ["data", "data/Paths", "data/maps/country", "data/maps/LA", "text", "data/scripts"]
for n in range(300):
    carpeta = carpetas_datos[n % len(carpetas_datos)]
    nombre = f"file{n:03d}.{rnd.choice(['dat', 'ide', 'ipl', 'zon', 'gxt'])}"
    if n % 7 == 0:
        nombre = nombre.upper()
    agregar(f"{carpeta}/{nombre}", rnd.randint(100, 8192))
# Textures and models: 10 KB to 25 MB, most small, a few large.
carpetas_modelos = ["models/generic", "models/TXD", "modloader/cars", "modloader/Skins/HD", "anim", "models/coll"]
tamanos = ([rnd.randint(10_000, 200_000) for _ in range(950)] +
           [rnd.randint(200_000, 2_000_000) for _ in range(170)] +
           [rnd.randint(2_000_000, 25_000_000) for _ in range(30)])
fijos = sum(t for _, t, _ in archivos)
escala = (OBJETIVO_HASH - fijos) / sum(tamanos)
for n, tam in enumerate(tamanos):
    carpeta = carpetas_modelos[n % len(carpetas_modelos)]
    nombre = f"obj{n:04d}.{rnd.choice(['txd', 'dff', 'col', 'ifp'])}"
    if n % 11 == 0:
        nombre = nombre.capitalize()
    agregar(f"{carpeta}/{nombre}", max(10_000, min(25_000_000, int(tam * escala))))
# Over the hashing limit: tested for existence only.
for nombre, tam in [("models/gta3.img", 48_000_000), ("models/gta_int.img", 36_000_000),
                    ("anim/anim.img", 33_000_000), ("audio/SFX/GENRL", 40_000_000),
                    ("audio/streams/RADIO", 45_000_000), ("models/cutscene.img", 31_457_281)]:
    agregar(nombre, tam)
# Files the whitelist does not list but the walk tolerates.
for n in range(20):
    agregar(rnd.choice(["", "modloader/cars/", "cleo/", "screens/"]) + f"extra{n}." +
            rnd.choice(["log", "txt", "dff", "png", "set"]), rnd.randint(100, 50_000), False)

bloque = rnd.randbytes(26_000_000)
filas, hashed = [], []
for ruta, tam, listado in archivos:
    destino = os.path.join(juego, *ruta.split("/"))
    os.makedirs(os.path.dirname(destino), exist_ok=True)
    h = hashlib.sha256()
    with open(destino, "wb") as f:
        restante = tam
        while restante > 0:
            inicio = rnd.randrange(0, len(bloque) - min(restante, 8_000_000))
            trozo = bloque[inicio:inicio + min(restante, 8_000_000)]
            f.write(trozo)
            h.update(trozo)
            restante -= len(trozo)
    if not listado:
        continue
    digest = h.hexdigest()
    # The service writes names in any case and with either separator; digests in any case.
    nombre = ruta.lower() if rnd.random() < 0.5 else ruta
    if rnd.random() < 0.5:
        nombre = nombre.replace("/", "\\")
    if rnd.random() < 0.3:
        digest = "  " + digest.upper() + "\n"
    filas.append({"file_name": nombre, "file_hash": digest})
    if tam <= LIMITE:
        hashed.append(destino)
with open(os.path.join(raiz, "whitelist.json"), "w") as f:
    json.dump({"success": True, "data": filas}, f)
with open(os.path.join(raiz, "hashed.txt"), "w") as f:
    f.write("\n".join(hashed) + "\n")
print(f"{len(archivos)} archivos, {len(filas)} en la whitelist, "
      f"{sum(os.path.getsize(p) for p in hashed) / 1e6:.0f} MB a hashear", file=sys.stderr)
PY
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
