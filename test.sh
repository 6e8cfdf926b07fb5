#!/usr/bin/env bash
# Sets everything up and runs every test: the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer first, a short fuzzing run, then the whole suite (unit, page,
# browser and window tests) on the Release build. Ends with CTest's summary; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/bootstrap.sh

jobs=$(nproc)

# The sanitizer build is compiled at -O1 with line tables only (-g1): a report still names the
# function, file and line of every frame, and dropping full debug information and -O2 cut a
# quarter to nearly a half of each file's compile time without the sanitizers checking less.
# It is also a unity build (each library's sources joined into a few files), so that the standard
# library's headers are parsed once per batch; so is the Release build below (the lint then reads
# the compile commands of a tree configured one source per object, see scripts/check_style.sh).
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DPICTARO_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON \
  -DPICTARO_BUILD_SHELL=OFF -DPICTARO_BUILD_BENCH=OFF -DPICTARO_WITH_UI=OFF >/dev/null
cmake --build build/asan -j "$jobs"
(cd build/asan && ctest -L unit --output-on-failure -j "$jobs")

# A short fuzzing run of every fuzz target with clang (a longer one by hand: fuzz/run.sh 1800),
# one target per core: each run is a single process, so one at a time left the other core idle.
PICTARO_FUZZ_JOBS=$jobs fuzz/run.sh 10

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build/release -j "$jobs"
cd build/release
ctest --output-on-failure -j "$jobs"
