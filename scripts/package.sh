#!/usr/bin/env bash
# Builds the Debian package pictaro-pro_VERSION_amd64.deb: installs what is missing (Debian 12),
# builds in Release without tests or benchmarks in build/package, and packs what the project
# installs with CPack. Prints the package's path; the package lands in build/package, or in the
# folder given as the only argument.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-build/package}
mkdir -p "$out"
out=$(cd "$out" && pwd)

./scripts/bootstrap.sh
# The page is built from ui/; without npm the program would embed the placeholder page.
if ! command -v npm >/dev/null 2>&1; then
  echo "package: npm is needed to build the page (ui/)" >&2
  exit 1
fi

# Hardened as Debian builds its own packages: stack protector, checked libc calls, read-only
# relocations resolved at start.
hardening="-fstack-protector-strong -D_FORTIFY_SOURCE=2"
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTARO_BUILD_TESTS=OFF \
  -DPICTARO_BUILD_BENCH=OFF -DPICTARO_WITH_UI=ON \
  -DCMAKE_C_FLAGS="$hardening" -DCMAKE_CXX_FLAGS="$hardening" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" >/dev/null
cmake --build build/package -j "$(nproc)"
(cd build/package && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
deb="$out/pictaro-pro_${version}_amd64.deb"
[ -f "$deb" ] || { echo "package: CPack did not write $deb" >&2; exit 1; }
echo "${deb#"$root"/}"
