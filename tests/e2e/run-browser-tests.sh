#!/usr/bin/env bash
# Runs the browser tests of the page: Chromium (the machine's own, never a downloaded one) drives
# the embedded page served by the test bridge server, which reaches the real back end.
set -euo pipefail
server=${1:?usage: run-browser-tests.sh SERVER UI_DIR CHROMIUM SCREENSHOT_DIR}
ui_dir=${2:?}
chromium=${3:?}
shots=${4:?}
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$ui_dir/node_modules/.package-lock.json" ] || [ "$ui_dir/package-lock.json" -nt "$ui_dir/node_modules/.package-lock.json" ]; then
  (cd "$ui_dir" && npm ci --no-audit --no-fund)
fi
mkdir -p "$shots"
export PICTARO_BRIDGE_SERVER=$server PICTARO_UI_DIR=$ui_dir PICTARO_CHROMIUM=$chromium PICTARO_SCREENSHOTS=$shots
exec node --test --test-concurrency=1 "$here/page.test.mjs" "$here/compare.test.mjs"
