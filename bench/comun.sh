# What both scan benchmarks share; sourced by bench/escaneo.sh and bench/escaneo-windows.sh.

# The two cores that were idlest over one second: on a machine that others share, a pinned run on a
# busy core measures their load, not the pass.
nucleos_libres() {
  local a b
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  b=$(grep '^cpu[0-9]' /proc/stat)
  paste <(echo "$a") <(echo "$b") | awk '{ n = NF / 2; print $(n + 5) + $(n + 6) - $5 - $6, substr($1, 4) }' |
    sort -rn | head -2 | awk '{ print $2 }' | sort -n | paste -sd,
}

# The synthetic game folder in $1, made once and kept until the run that made it removes it.
preparar_carpeta() {
  if [[ ! -f "$1/.completa" ]]; then
    rm -rf "$1"
    echo "Generando la carpeta de prueba en $1 ..." >&2
    python3 bench/carpeta_prueba.py "$1"
    touch "$1/.completa"
  fi
}

# Reading a bench program's "name value" lines.
mejor() { sort -g | head -1; }
lista() { tr '\n' ' '; }
valor() { grep "^$2 " <<<"$1" | awk '{print $2}'; }
