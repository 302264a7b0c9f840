"""Splits cpp-httplib's single header into its declarations (httplib.h) and its implementation
(httplib.cc), as the package's own split.py does: what lies between the two border lines is the
implementation, moved to the .cc without its `inline`. The declarations are then the header that
Debian's Linux package installs.

Usage: dividir_httplib.py <httplib.h single header> <output folder>
"""
import os
import sys

BORDE = "// ----------------------------------------------------------------------------"


def main():
    origen, destino = sys.argv[1], sys.argv[2]
    with open(origen, encoding="utf-8") as f:
        lineas = f.readlines()
    if sum(BORDE in linea for linea in lineas) != 2:
        sys.exit(f"{origen}: expected the two border lines of cpp-httplib's single header")
    cabecera, implementacion, dentro = [], [], False
    for linea in lineas:
        if BORDE in linea:
            dentro = not dentro
        elif dentro:
            implementacion.append(linea.replace("inline ", ""))
        else:
            cabecera.append(linea)
    os.makedirs(destino, exist_ok=True)
    escribir(os.path.join(destino, "httplib.h"), "".join(cabecera))
    escribir(os.path.join(destino, "httplib.cc"),
             '#include "httplib.h"\n\nnamespace httplib {\n\n' + "".join(implementacion) + "\n} // namespace httplib\n")


def escribir(ruta, texto):
    # Unchanged output keeps its time stamp: nothing that includes it is rebuilt.
    try:
        with open(ruta, encoding="utf-8") as f:
            if f.read() == texto:
                return
    except FileNotFoundError:
        pass
    with open(ruta, "w", encoding="utf-8") as f:
        f.write(texto)


if __name__ == "__main__":
    main()
