#!/usr/bin/env python3
# The benchmarks' synthetic game folder (bench/escaneo.sh, bench/escaneo-windows.sh), written into
# the folder given as the only argument: "GTA San Andreas/", whitelist.json (the whitelist answer
# for it) and hashed.txt (the files a hash pass reads, one path a line). The same seed gives the
# same folder on every run.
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
