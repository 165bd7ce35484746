#!/usr/bin/env bash
# Runs the built installation on its embedded default: the simulator's demo printers. Until the program exists,
# shows what each model plug-in decodes from a sample job record of its family.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=build/Tallywick
if [ -x "$dist/Tallywick" ]; then
  exec "$dist/Tallywick" "$@"
fi
exec "$dist/tallywick-decode" --installation "$dist" --samples "$@"
