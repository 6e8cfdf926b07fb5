#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds in Release and starts Pictaro Pro.
# Pictures named on the command line open in the window: ./run.sh photo.png drawing.gif
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"

if [ -x build/release/pictaro-pro ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/pictaro-pro "$@"
fi
if [ -x build/release/pictaro-pro ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): the window needs a desktop session."
  echo "Start ./run.sh from a terminal inside your desktop, or try it headless with: xvfb-run ./run.sh"
else
  echo "The desktop window is not built yet."
fi

# Meanwhile, the command-line tool reads the sample picture; its record is one long line of JSON
# (with the preview as a data URL), so only the facts a person wants are shown.
cli=build/release/src/cli/pictaro
sample=build/release/sample.png
record=$("$cli" inspect "$sample")
field() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" <<<"$record"; }
bytes=$(field sizeBytes)
echo "The command-line tool on the sample picture ($cli inspect $sample):"
echo "  $(field width) × $(field height) pixels, $(((bytes + 512) / 1024)) KB ($bytes bytes)"
