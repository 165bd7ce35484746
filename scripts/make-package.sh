#!/usr/bin/env bash
# Builds the Debian package build/deb/tallywick_<version>_<arch>.deb from the normal build in build/ (what the
# package holds is built first when it is missing or out of date; after ./test.sh's build nothing is compiled).
# Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  scripts/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build --target tallywick_stage tallywick_driver_package >/dev/null
rm -f build/deb/tallywick_*.deb
(cd build && cpack -G DEB --config CPackConfig.cmake >/dev/null)
ls build/deb/tallywick_*.deb
