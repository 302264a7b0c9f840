#!/usr/bin/env bash
# Runs the page tests in Debian's Chromium: installs the pinned node packages when they are missing
# or stale (npm ci, from the local cache when it can), then node's test runner.
# Screenshots go to $ZENTH_CAPTURAS_PAGINA (default: build/capturas-pagina at the top).
set -euo pipefail
cd "$(dirname "$0")"

# playwright-core drives /usr/bin/chromium; no tool may fetch a browser of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1

marca=node_modules/.zenth-lock
if [ ! -f "$marca" ] || ! cmp -s package-lock.json "$marca"; then
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error
  cp package-lock.json "$marca"
fi

exec node --test ./*.test.mjs
