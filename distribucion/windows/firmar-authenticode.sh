#!/bin/sh
# Signs one Windows program in place with Authenticode (SHA-256), for the Windows build:
#   firmar-authenticode.sh <file.exe>
# The build calls it for zenth-launcher.exe and zenth-admin.exe, and makensis for the installer and
# the uninstaller it writes. Settings, from the environment (cmake/DistribucionWindows.cmake passes
# what was configured):
#   ZENTH_FIRMA_PFX                  the PKCS#12 file with the code-signing certificate and its key
#   ZENTH_FIRMA_CONTRASENA           its password, or
#   ZENTH_FIRMA_CONTRASENA_ARCHIVO   a file holding it (first line)
#   ZENTH_FIRMA_SELLO                an RFC 3161 time-stamp server's URL (empty: no time stamp)
# The password reaches the signer through a file readable only by this user, never on a command
# line (where any process listing, or a build tool echoing a failed command, would show it).
set -eu
archivo=${1:?usage: firmar-authenticode.sh <file.exe>}
: "${ZENTH_FIRMA_PFX:?ZENTH_FIRMA_PFX must name the certificate (PKCS#12)}"
FIRMADOR=${ZENTH_OSSLSIGNCODE:-osslsigncode}

temporal=$(mktemp -d "${TMPDIR:-/tmp}/zenth-firma.XXXXXX")
trap 'rm -rf "$temporal"' EXIT INT TERM
chmod 700 "$temporal"
contrasena=$temporal/contrasena
(
  umask 077
  if [ -n "${ZENTH_FIRMA_CONTRASENA_ARCHIVO:-}" ]; then
    head -n 1 "$ZENTH_FIRMA_CONTRASENA_ARCHIVO" | tr -d '\r\n' >"$contrasena"
  else
    printf '%s' "${ZENTH_FIRMA_CONTRASENA:-}" >"$contrasena"
  fi
)

set -- -pkcs12 "$ZENTH_FIRMA_PFX" -readpass "$contrasena" -h sha256 \
  -n "Zenth Roleplay Launcher" -in "$archivo" -out "$temporal/firmado"
if [ -n "${ZENTH_FIRMA_SELLO:-}" ]; then
  set -- "$@" -ts "$ZENTH_FIRMA_SELLO"
fi
# The signer's own output names files and the certificate, never the password.
if ! "$FIRMADOR" sign "$@" >"$temporal/salida" 2>&1; then
  echo "[ERROR] could not sign $(basename "$archivo"):" >&2
  cat "$temporal/salida" >&2
  exit 1
fi
# Replaced in one step: a build interrupted here leaves the unsigned or the signed file, whole.
cp "$temporal/firmado" "$archivo.firmando"
mv -f "$archivo.firmando" "$archivo"
echo "signed (Authenticode, SHA-256$([ -n "${ZENTH_FIRMA_SELLO:-}" ] && echo ", time-stamped")): $(basename "$archivo")"
