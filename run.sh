#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds in Release and starts Pictaro Pro.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"

if [ -x build/release/pictaro-pro ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/pictaro-pro
fi
if [ -x build/release/pictaro-pro ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): the window needs a desktop session."
  echo "Start ./run.sh from a terminal inside your desktop, or try it headless with: xvfb-run ./run.sh"
  echo "Meanwhile, the command-line tool on the sample picture:"
else
  echo "The desktop window is not built yet: showing the command-line tool on the sample picture."
fi
exec build/release/src/cli/pictaro inspect build/release/sample.png
