#!/usr/bin/env bash
# Fails when the tree strays from the house style: C++ as .clang-format writes it, the product's
# C++ free of the lint findings .clang-tidy names, the page as ESLint and Prettier want it.
#
#   scripts/check_style.sh [BUILD_DIR] [cpp|page]
#
# BUILD_DIR (default build/release) gives the compile commands. Without a second argument both
# halves run; the test command runs them as two tests: the C++ half takes the processor for
# minutes and shares nothing with the page's tests, so it may run while those wait on a browser,
# while the page half shares ui/node_modules with them and waits its turn.
#
# To mend formatting: git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i; (cd ui && npm run format)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
part=${2:-all}
case $part in cpp | page | all) ;; *) echo "usage: $0 [BUILD_DIR] [cpp|page]" >&2; exit 2 ;; esac

if [ "$part" != page ]; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
  # A unity build's compile commands name its joined batches, not our sources, so the lint would
  # check next to nothing: it then reads those of a tree configured beside it one source per
  # object (configured only, never built; nothing under src/ includes a file made at build time).
  commands=$build
  if grep -q '/Unity/unity_' "$build/compile_commands.json" 2>/dev/null; then
    commands=$build/lint-commands
    cmake -S . -B "$commands" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=OFF >/dev/null
  fi
  # The sources under src/ only (tests and benchmarks are held to the format alone); the build
  # folder's generated sources are not ours to lint.
  # glibc's malloc asks for huge pages only when told to: clang-tidy's many allocations then
  # fault in fewer pages, which took about a twelfth off its processor time per file (compilers
  # showed no gain worth the setting).
  GLIBC_TUNABLES=glibc.malloc.hugetlb=1 run-clang-tidy-14 -p "$commands" -extra-arg=-std=c++2b -quiet -j "$(nproc)" "^$PWD/src/" >"$build/clang-tidy.log" 2>&1 ||
    { grep -E "(warning|error):" "$build/clang-tidy.log" | sort -u; echo "clang-tidy found the above (whole log: $build/clang-tidy.log)"; exit 1; }
  # A lint that read only the few sources a unity build keeps apart has passed next to nothing:
  # src/ holds over a hundred.
  linted=$(grep -c '^clang-tidy' "$build/clang-tidy.log" || true)
  [ "$linted" -gt 50 ] || { echo "clang-tidy read only $linted sources of src/ (compile commands: $commands)"; exit 1; }
fi
[ "$part" != cpp ] || exit 0
# The page's lint tools come with its packages; install them when a fresh clone has none yet.
[ -x ui/node_modules/.bin/eslint ] || (cd ui && npm ci --no-audit --no-fund >/dev/null)
(cd ui && npm run --silent lint)
