#!/usr/bin/env python3
"""Every relative link and every repository path quoted in the documents leads somewhere.

Documents: README.md at the top, every .md under docs/, and the README.md of each top-level folder
(bench/README.md...).

What is checked, and why each rule is what it is (a check that cries wolf gets switched off):

1. Links: Markdown links and images, [text](target) and ![alt](target), reference definitions
   ([name]: target) and HTML href="..." / src="...". A target with a scheme (https:, mailto:...) is
   not ours to check. The rest is resolved against the document's own folder, as a web view of the
   repository resolves it, and must exist; a #fragment pointing into a Markdown file (or into the
   document itself) must name one of its headings, with the heading turned into an anchor the way
   the usual Markdown renderers do (lower case, punctuation dropped, spaces to hyphens, -1, -2...
   for repeats).

2. Paths in backticks: inline code spans, fenced code blocks and indented code blocks. Each is cut
   into words at white space (a command line names its scripts among its options), quotes and
   brackets around a word are dropped, and so is a leading "./". A word counts as a path naming a
   repository file only when
     - it holds a "/", so bare names (zenth-launcher.exe, despliegue.json, main.cpp) are left
       alone: most of them are files of an install, a release or a run, not of the repository;
     - its first part is a file or folder at the top of the repository (launcher/, tests/, UI/,
       .ci/...), so that build outputs (build/, build-windows/...), a release's layout (dist/,
       simbolos/), a player's folders (logs/, ~/.wine) and everything a tool writes at run time are
       never mistaken for one; folders whose name starts with "build" never count, even when such
       a folder exists at the top of a working copy;
     - it is not a URL (no "://") and holds none of the characters of a glob, a placeholder, a
       variable, an option, a drive or a registry key: * ? [ ] { } < > $ % \\ = : @ | … nor "...";
       so launcher/web/cliente_web.*, <build>/x, $XDG_DATA_HOME/Trash, %LOCALAPPDATA%\\Zenth and
       HKCU\\Software\\SAMP pass by.
   Such a word is taken from the top of the repository and must exist; one ending in "/" must be a
   folder.

Usage: comprobar_enlaces.py [--raiz FOLDER] [--sin-autoprueba]
Before checking the repository it checks itself on a small fixture with planted faults (and with
the look-alikes above), so a change that blinds it fails too. Exit code 0 when everything leads
somewhere, 1 with one line per dead reference otherwise.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ESQUEMA = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
ENLACE_MD = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
DEFINICION = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
ATRIBUTO_HTML = re.compile(r"""\b(?:href|src)\s*=\s*["']([^"']+)["']""")
CODIGO_EN_LINEA = re.compile(r"(`+)(.+?)\1", re.S)
VALLA = re.compile(r"^\s{0,3}(`{3,}|~{3,})")
ENCABEZADO = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
PROHIBIDOS = set("*?[]{}<>$%\\=:@|…")
ENVOLTORIO = "\"'(),;`"


def documentos(raiz):
    lista = [raiz / "README.md"] if (raiz / "README.md").is_file() else []
    lista += sorted(p for p in (raiz / "docs").rglob("*.md")) if (raiz / "docs").is_dir() else []
    lista += sorted(p for p in raiz.glob("*/README.md") if p.parent.name != "docs")
    return lista


def entradas_superiores(raiz):
    """Top-level names of the repository: git's tracked files when this is a checkout, else the folder's."""
    try:
        salida = subprocess.run(
            ["git", "-C", str(raiz), "ls-files", "-z"], capture_output=True, check=True, timeout=30
        ).stdout.decode("utf-8", "surrogateescape")
        nombres = {r.split("/", 1)[0] for r in salida.split("\0") if r}
    except (OSError, subprocess.SubprocessError):
        nombres = set()
    if not nombres:
        nombres = set(os.listdir(raiz))
    return {n for n in nombres if not n.startswith("build")}


def anclas(texto):
    vistos = {}
    resultado = set()
    for linea in lineas_fuera_de_codigo(texto):
        m = ENCABEZADO.match(linea)
        if not m:
            continue
        base = re.sub(r"[^\w\- ]", "", m.group(2).strip().lower()).replace(" ", "-")
        n = vistos.get(base, 0)
        vistos[base] = n + 1
        resultado.add(base if n == 0 else f"{base}-{n}")
    return resultado


def partes(texto):
    """The document's lines as (prose lines, code block lines)."""
    prosa, codigo = [], []
    valla = None
    anterior_vacia = True
    en_indentado = False
    for linea in texto.splitlines():
        m = VALLA.match(linea)
        if valla:
            if m and m.group(1)[0] == valla[0] and len(m.group(1)) >= len(valla):
                valla = None
            else:
                codigo.append(linea)
            anterior_vacia = False
            continue
        if m:
            valla = m.group(1)
            continue
        indentado = linea.startswith("    ") and linea.strip() != ""
        # An indented block starts after a blank line (a list item's own continuation lines are
        # indented by less than four spaces beyond their marker, and follow it directly).
        if indentado and (anterior_vacia or en_indentado):
            codigo.append(linea)
            en_indentado = True
        else:
            if linea.strip():
                en_indentado = False
            prosa.append(linea)
        anterior_vacia = linea.strip() == ""
    return prosa, codigo


def lineas_fuera_de_codigo(texto):
    return partes(texto)[0]


def palabras_citadas(texto):
    prosa, codigo = partes(texto)
    citas = [m.group(2) for m in CODIGO_EN_LINEA.finditer("\n".join(prosa))]
    citas += codigo
    for cita in citas:
        for palabra in cita.split():
            yield palabra


def es_ruta_del_repositorio(palabra, superiores):
    if "://" in palabra or "..." in palabra or any(c in PROHIBIDOS for c in palabra):
        return False
    if palabra.startswith(("/", "~", "-")) or "/" not in palabra:
        return False
    return palabra.split("/", 1)[0] in superiores


def limpiar(palabra):
    # A word of prose caught in an indented block may end a sentence.
    palabra = palabra.strip(ENVOLTORIO).rstrip(".")
    while palabra.startswith("./"):
        palabra = palabra[2:]
    return palabra


def comprobar(raiz):
    raiz = Path(raiz).resolve()
    superiores = entradas_superiores(raiz)
    fallos = []
    cache_anclas = {}

    def anclas_de(ruta):
        if ruta not in cache_anclas:
            cache_anclas[ruta] = anclas(ruta.read_text(encoding="utf-8"))
        return cache_anclas[ruta]

    for doc in documentos(raiz):
        texto = doc.read_text(encoding="utf-8")
        nombre = doc.relative_to(raiz).as_posix()
        prosa = "\n".join(lineas_fuera_de_codigo(texto))
        # Code spans may show link syntax as an example; only the prose's links are links.
        prosa_sin_codigo = CODIGO_EN_LINEA.sub("", prosa)
        destinos = [m.group(1) for m in ENLACE_MD.finditer(prosa_sin_codigo)]
        destinos += [m.group(1) for linea in prosa_sin_codigo.splitlines() if (m := DEFINICION.match(linea))]
        destinos += [m.group(1) for m in ATRIBUTO_HTML.finditer(prosa_sin_codigo)]
        for destino in destinos:
            if ESQUEMA.match(destino) or destino.startswith("//"):
                continue
            ruta_texto, _, fragmento = destino.partition("#")
            ruta_texto = ruta_texto.split("?", 1)[0]
            objetivo = (doc.parent / ruta_texto).resolve() if ruta_texto else doc
            if not objetivo.exists():
                fallos.append(f"{nombre}: enlace roto: {destino}")
                continue
            if fragmento and objetivo.is_file() and objetivo.suffix == ".md" and fragmento not in anclas_de(objetivo):
                fallos.append(f"{nombre}: enlace a una sección que no existe: {destino}")
        for palabra in palabras_citadas(texto):
            palabra = limpiar(palabra)
            if not es_ruta_del_repositorio(palabra, superiores):
                continue
            objetivo = raiz / palabra
            if palabra.endswith("/") and not objetivo.is_dir():
                fallos.append(f"{nombre}: carpeta citada que no existe: {palabra}")
            elif not objetivo.exists():
                fallos.append(f"{nombre}: ruta citada que no existe: {palabra}")
    return fallos


def autoprueba():
    """The checker against a fixture whose dead references are known, and whose look-alikes are not dead."""
    with tempfile.TemporaryDirectory(prefix="zenth-enlaces-") as carpeta:
        raiz = Path(carpeta)
        (raiz / "docs").mkdir()
        (raiz / "scripts").mkdir()
        (raiz / "bench").mkdir()
        (raiz / "build").mkdir()
        (raiz / "scripts" / "iniciar.sh").write_text("")
        (raiz / "bench" / "README.md").write_text("# Bancos\n\nVer [la guía](../docs/guia.md#primeros-pasos).\n")
        (raiz / "docs" / "guia.md").write_text(
            "# Guía\n\n## Primeros pasos\n\n## Primeros pasos\n\nVolver al [inicio](../README.md).\n"
            "Ver [lo repetido](#primeros-pasos-1) y [nada](#no-existe).\n"
        )
        (raiz / "README.md").write_text(
            "# Proyecto\n\n"
            "![captura](docs/captura.png) y [guía](docs/guia.md) y [sección](docs/guia.md#primeros-pasos)\n"
            "[sección perdida](docs/guia.md#ultimos-pasos) [web](https://example.org/x) [correo](mailto:a@b)\n"
            '<img src="docs/otra.png"> [raíz](./)\n\n'
            "    ./scripts/iniciar.sh\n    ./scripts/probar.sh\n\n"
            "- Un punto de lista\n    que sigue en la línea siguiente, `scripts/iniciar.sh`\n\n"
            "Rutas: `scripts/iniciar.sh`, `scripts/`, `docs/falta.md`, `bench/escaneo.sh --reps 3`,\n"
            "`scripts/iniciar.sh/`.\n"
            "Parecidas que no se miran: `build/dist/zenth-launcher`, `build-windows/dist/`, `dist/UI/`,\n"
            "`logs/fallo-….txt`, `%LOCALAPPDATA%\\Programs\\Zenth`, `launcher/web/cliente_web.*`,\n"
            "`launcher/web/curl_comun.{h,cpp}`, `<build>/informes/`, `$XDG_DATA_HOME/Trash`, `~/.wine`,\n"
            "`/usr/bin/chromium`, `HKCU\\Software\\SAMP`, `despliegue.json`, `https://example.org/docs/x`,\n"
            "`-DZENTH_UCD_DIR=docs/nada`, `Z:/docs/nada`, `[texto](docs/ejemplo-de-enlace.md)`.\n\n"
            "```sh\nbash scripts/iniciar.sh && bash scripts/no-esta.sh\n```\n\n"
            "[ref]: docs/referencia.md\n"
        )
        (raiz / "docs" / "captura.png").write_bytes(b"")
        esperado = sorted(
            [
                "README.md: enlace a una sección que no existe: docs/guia.md#ultimos-pasos",
                "README.md: enlace roto: docs/otra.png",
                "README.md: enlace roto: docs/referencia.md",
                "README.md: ruta citada que no existe: docs/falta.md",
                "README.md: ruta citada que no existe: bench/escaneo.sh",
                "README.md: carpeta citada que no existe: scripts/iniciar.sh/",
                "README.md: ruta citada que no existe: scripts/probar.sh",
                "README.md: ruta citada que no existe: scripts/no-esta.sh",
                "docs/guia.md: enlace a una sección que no existe: #no-existe",
            ]
        )
        obtenido = sorted(comprobar(raiz))
    if obtenido != esperado:
        print("La comprobación de enlaces no se comporta como debe en su propio ejemplo.", file=sys.stderr)
        print("  esperado:", *esperado, sep="\n    ", file=sys.stderr)
        print("  obtenido:", *obtenido, sep="\n    ", file=sys.stderr)
        return False
    return True


def main():
    argumentos = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    argumentos.add_argument("--raiz", default=Path(__file__).resolve().parents[2])
    argumentos.add_argument("--sin-autoprueba", action="store_true")
    opciones = argumentos.parse_args()
    if not opciones.sin_autoprueba and not autoprueba():
        return 1
    fallos = comprobar(opciones.raiz)
    for fallo in fallos:
        print(fallo)
    docs = len(documentos(Path(opciones.raiz).resolve()))
    print(f"{docs} documentos comprobados, {len(fallos)} referencias rotas", file=sys.stderr)
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
