#!/usr/bin/env python3
# The download benchmark's files (bench/descargas.sh), written into the folder given as the only
# argument (and, for a quick check of the benchmark itself, a second: the number of small files,
# 300 unless given); the same seed gives the same bytes on every run:
#   web/updates/...          what the service serves: 300 files of 4-64 KiB in a few folders and
#                            one 40 MiB file
#   base/gta_sa.exe, base/samp.exe
#                            the two files a player's folder keeps (small stand-ins: the repair
#                            only needs them to take the folder for a game folder)
#   whitelist-<folder>.json  the whitelist answer for each folder: pequenos (the 300 small files),
#                            grande (the large one) and mixta (both), each with the two kept files
#   claves-<folder>.txt      the keys to download, one a line, in the whitelist's order
#   sumas-<folder>.txt       sha256sum's list for those keys, to check a finished folder
import hashlib, json, os, random, sys

raiz = sys.argv[1]
rnd = random.Random(20270104)
GRANDE = 40 * 1024 * 1024

carpetas = ["data", "data/maps", "models/generic", "models/txd", "text", "anim"]
pequenos = []
for n in range(int(sys.argv[2]) if len(sys.argv) > 2 else 300):
    extension = rnd.choice(["dat", "ide", "ipl", "txd", "dff", "gxt"])
    pequenos.append((f"{carpetas[n % len(carpetas)]}/archivo{n:03d}.{extension}",
                     rnd.randint(4 * 1024, 64 * 1024)))
grande = [("models/gta3.img", GRANDE)]


def escribir(ruta, datos):
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with open(ruta, "wb") as f:
        f.write(datos)
    return hashlib.sha256(datos).hexdigest()


sumas = {}
for clave, tam in pequenos + grande:
    sumas[clave] = escribir(os.path.join(raiz, "web", "updates", *clave.split("/")), rnd.randbytes(tam))
conservados = {}
for nombre, tam in [("gta_sa.exe", 4096), ("samp.exe", 2048)]:
    conservados[nombre] = escribir(os.path.join(raiz, "base", nombre), rnd.randbytes(tam))

for carpeta, archivos in [("pequenos", pequenos), ("grande", grande), ("mixta", pequenos + grande)]:
    claves = [c for c, _ in archivos]
    filas = [{"file_name": n, "file_hash": h} for n, h in conservados.items()]
    filas += [{"file_name": c, "file_hash": sumas[c]} for c in claves]
    with open(os.path.join(raiz, f"whitelist-{carpeta}.json"), "w") as f:
        json.dump({"success": True, "data": filas}, f)
    with open(os.path.join(raiz, f"claves-{carpeta}.txt"), "w") as f:
        f.write("".join(c + "\n" for c in claves))
    with open(os.path.join(raiz, f"sumas-{carpeta}.txt"), "w") as f:
        f.write("".join(f"{sumas[c]}  {c}\n" for c in claves))
print(f"{len(pequenos)} archivos pequeños ({sum(t for _, t in pequenos)} bytes) y uno de {GRANDE} bytes",
      file=sys.stderr)
