#!/usr/bin/env bash
# The signed Windows release, checked as a player's Windows (and a careful admin) would:
#   firmas.sh <build-windows> <certificate.pem> [<update key.pem>]
# Every shipped program and the installer carry an Authenticode signature that verifies against
# the certificate; a copy with one byte changed does not; SHA256SUMS matches the files; with an
# update key, zenth-launcher.exe.sig is the Ed25519 signature of the exact executable.
set -euo pipefail
construccion=${1:?usage: firmas.sh <build-windows> <certificate.pem> [<update key.pem>]}
certificado=${2:?usage: firmas.sh <build-windows> <certificate.pem> [<update key.pem>]}
clave=${3:-}
cd "$construccion"

fallos=0
comprobar() {  # comprobar <description> <command...>
  local que=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "  ok: $que"
  else
    echo "  FALLO: $que"
    fallos=$((fallos + 1))
  fi
}
no() { ! "$@"; }

temporal=$(mktemp -d /tmp/zenth-firmas.XXXXXX)
trap 'rm -rf "$temporal"' EXIT

verifica() { osslsigncode verify -CAfile "$certificado" -in "$1"; }
# One byte of the program's code changed, as a patcher or a broken download would.
alterado() {
  local copia=$temporal/$(basename "$1")
  cp "$1" "$copia"
  local tam
  tam=$(stat -c %s "$copia")
  printf '\x5a' | dd of="$copia" bs=1 seek=$((tam / 3)) conv=notrunc status=none
  cmp -s "$1" "$copia" || echo "$copia"
}

instalador=$(ls zenth-launcher-*-instalador.exe)
for f in dist/zenth-launcher.exe admin/zenth-admin.exe "$instalador"; do
  comprobar "signature verifies: $f" verifica "$f"
  copia=$(alterado "$f")
  comprobar "a changed byte is noticed: $f" test -n "$copia"
  [ -n "$copia" ] && comprobar "signature of the altered copy fails: $f" no verifica "$copia"
done

comprobar "SHA256SUMS lists the installer" grep -q " $instalador\$" SHA256SUMS
comprobar "SHA256SUMS lists the zip" grep -q " zenth-launcher-.*-windows-x64.zip\$" SHA256SUMS
comprobar "SHA256SUMS lists the launcher" grep -q " dist/zenth-launcher.exe\$" SHA256SUMS
comprobar "SHA256SUMS matches every file" sha256sum --quiet -c SHA256SUMS

if [ -n "$clave" ]; then
  openssl pkey -in "$clave" -pubout -out "$temporal/publica.pem"
  base64 -d dist/zenth-launcher.exe.sig >"$temporal/firma.bin"
  ed25519() { openssl pkeyutl -verify -pubin -inkey "$temporal/publica.pem" -rawin -in "$1" -sigfile "$temporal/firma.bin"; }
  comprobar "the update signature (.sig) is of the signed executable" ed25519 dist/zenth-launcher.exe
  comprobar "SHA256SUMS lists the .sig" grep -q " dist/zenth-launcher.exe.sig\$" SHA256SUMS
  copia=$(alterado dist/zenth-launcher.exe)
  comprobar "the update signature refuses an altered executable" no ed25519 "$copia"
fi

if [ "$fallos" -ne 0 ]; then
  echo "$fallos check(s) failed"
  exit 1
fi
echo "all checks passed"
