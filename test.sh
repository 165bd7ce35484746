#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the normal build (warnings as errors), then the
# non-window parts again under the address and undefined-behaviour sanitizers with the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
# These builds are thrown away after the tests: line tables are all the backtraces need, lld links several
# times quicker than the default linker, and precompiled headers spare the tests and windows re-reading
# GoogleTest and Qt (the figures are in docs/README.md).
quick=(-DTALLYWICK_LINE_TABLES=ON -DTALLYWICK_LINKER=lld -DTALLYWICK_PCH=ON)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYWICK_WERROR=ON "${quick[@]}" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DTALLYWICK_SANITIZE=ON -DTALLYWICK_FUZZ=ON -DTALLYWICK_WITH_UI=OFF -DTALLYWICK_BENCH=OFF \
      -DTALLYWICK_WERROR=ON "${quick[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 300)
