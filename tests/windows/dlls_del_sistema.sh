#!/usr/bin/env bash
# Every DLL the release's programs import must be one that Windows itself ships: a player's machine
# has no MinGW runtime, no OpenSSL, libcurl or nghttp2 DLL, and a program that imports one does not
# even start there ("the code execution cannot proceed"). Under Wine such a DLL would be found
# beside the build's other files, so only the import tables tell.
# Usage: dlls_del_sistema.sh OBJDUMP FOLDER  (every .exe and .dll in FOLDER)
set -euo pipefail
objdump=$1
carpeta=$2
# Windows' own, present on every Windows 10 and 11. A DLL added here must be one of those.
sistema=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dbghelp.dll dwmapi.dll gdi32.dll
  imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll normaliz.dll ntdll.dll ole32.dll oleaut32.dll
  rpcrt4.dll secur32.dll setupapi.dll shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll
  version.dll winmm.dll wldap32.dll ws2_32.dll "
sistema=$(printf '%s' "$sistema" | tr '\n' ' ')
fallos=0
programas=0
for programa in "$carpeta"/*.exe "$carpeta"/*.dll; do
  [ -f "$programa" ] || continue
  programas=$((programas + 1))
  dlls=$("$objdump" -p "$programa" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  if [ -z "$dlls" ]; then
    echo "$programa: no import table read"
    fallos=1
  fi
  for dll in $dlls; do
    case "$sistema" in
      *" $dll "*) ;;
      *) echo "$(basename "$programa") imports $dll, which Windows does not ship"; fallos=1 ;;
    esac
  done
done
if [ "$programas" -eq 0 ]; then
  echo "no program in $carpeta"
  exit 1
fi
exit $fallos
