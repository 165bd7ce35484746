#!/usr/bin/env bash
# Installs what is missing, builds the installation folder build/Tallywick/ and runs it on the demo printers.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
exec scripts/demo.sh "$@"
