#!/bin/sh
# Runs one Windows program under Wine, quietly, in the prefix named by WINEPREFIX (default: one per
# user under /tmp). No Mono or Gecko install prompts: the launcher needs neither.
: "${WINEPREFIX:=/tmp/zenth-wine-$(id -u)}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec /usr/lib/wine/wine64 "$@"
