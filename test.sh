#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build (warnings as errors), then the
# non-window parts again under the address and undefined-behaviour sanitizers with the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
# These builds are thrown away after the tests: line tables are all the backtraces need, lld links several
# times quicker than the default linker, and precompiled headers spare the sanitizer build's tests re-reading
# GoogleTest (the figures are in docs/README.md).
quick=(-DTALLYWICK_LINE_TABLES=ON -DTALLYWICK_LINKER=lld -DTALLYWICK_PCH=ON)

# Most tests wait on simulators, schedulers and timeouts rather than compute, so CTest runs twice as many at
# once as there are cores; the resource file of the cores keeps the fuzz targets, which compute for all their
# seconds, to one per core.
run_tests() {
    local cores="" i
    for ((i = 0; i < jobs; i++)); do cores+="${cores:+,}{\"id\":\"$i\",\"slots\":1}"; done
    printf '{"version":{"major":1,"minor":0},"local":[{"cores":[%s]}]}\n' "$cores" >"$1/ctest-resources.json"
    (cd "$1" && ctest --output-on-failure -j $((2 * jobs)) --timeout 300 --resource-spec-file ctest-resources.json)
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYWICK_WERROR=ON "${quick[@]}" >/dev/null
cmake --build build -j "$jobs"
run_tests build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DTALLYWICK_SANITIZE=ON -DTALLYWICK_FUZZ=ON -DTALLYWICK_WITH_UI=OFF -DTALLYWICK_BENCH=OFF \
      -DTALLYWICK_WERROR=ON "${quick[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
run_tests build-asan

# Last, after both test runs: the Debian package built from build/, installed, used and removed (root only).
scripts/test-package.sh
