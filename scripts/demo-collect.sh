#!/usr/bin/env bash
# The demo without a display: the simulator's demo printers, all of them watched, collected in this terminal by
# `tallyctl collect` until Ctrl-C. Each stored job is printed as one line; status lines go to stderr.
# Runs on a private copy of the installation in build/demo-collect/ (its settings, printer table, data source
# file and job logs), so nothing of the user's own settings is touched and the logs stay for a look afterwards.
# DEMO_FLEET and DEMO_PRINTERS may name another fleet file and printer table.
set -euo pipefail
cd "$(dirname "$0")/.."
dist="$PWD/build/Tallywick"
demo="$PWD/build/demo-collect"
if [ ! -x "$dist/tallyctl" ] || [ ! -x "$dist/tallywick-printer-sim" ]; then
  echo "demo-collect: build the installation first (./run.sh, or cmake --build build)" >&2
  exit 1
fi
fleet="${DEMO_FLEET:-$dist/demo-fleet.ini}"
printers="${DEMO_PRINTERS:-$dist/demo-printers.ini}"

# The installation copy; job logs of earlier runs are kept.
mkdir -p "$demo/Tallywick"
cp -a "$dist/." "$demo/Tallywick/"
install="$demo/Tallywick"
# The sample prices and accounts, unless the demo has its own by now.
for f in PriceList.txt AccountRules.txt; do
  [ -e "$install/Settings/$f" ] || cp "$install/demo/$f" "$install/Settings/$f"
done
{
  printf '[Setting]\nSetup=1\nStartUp=0\n'
  sed -n 's/^\[\(.*\)\]$/\1/p' "$printers" | while IFS= read -r name; do
    printf '\n[%s]\nWatchSetting=1\n' "$name"
  done
} > "$install/Settings/RegSetting.ini"
export TALLYWICK_PRINTERS="$printers"
export TALLYWICK_HKCU="$demo/user-settings.ini"
export TALLYWICK_HKLM="$demo/machine-settings.ini"
export ODBCINI="$demo/odbc.ini"

"$install/tallywick-printer-sim" --fleet "$fleet" > "$demo/simulator.log" 2>&1 &
sim=$!
cleanup() { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
trap cleanup EXIT
# Wait for the fleet's ready lines, one per printer.
expected=$(grep -c '^\[' "$fleet")
for _ in $(seq 1 100); do
  [ "$(grep -c '^ready ' "$demo/simulator.log" 2>/dev/null || true)" -ge "$expected" ] && break
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "demo-collect: the printer simulator did not start:" >&2
    cat "$demo/simulator.log" >&2
    exit 1
  fi
  sleep 0.1
done

tallyctl="$install/tallyctl"
cat >&2 <<TEXT
Collecting the demo printers into $install/Joblog (Ctrl-C stops).
Afterwards, with the same settings:
  export TALLYWICK_PRINTERS='$printers' ODBCINI='$ODBCINI' TALLYWICK_HKCU='$TALLYWICK_HKCU' TALLYWICK_HKLM='$TALLYWICK_HKLM'
  $tallyctl logs
  $tallyctl export --printer 'Morvi 44' --output morvi.csv
  $tallyctl totals --by day
TEXT
status=0
"$tallyctl" collect --jobs || status=$?
[ "$status" -eq 130 ] && status=0
exit "$status"
