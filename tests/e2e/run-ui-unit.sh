#!/usr/bin/env bash
# Runs the page's unit tests (vitest, without a browser). Installs the pinned packages first when
# they are missing, so the test also runs in a fresh clone.
set -euo pipefail
ui_dir=${1:?usage: run-ui-unit.sh UI_DIR}
cd "$ui_dir"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
exec npx --no-install vitest run
