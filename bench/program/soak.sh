#!/usr/bin/env bash
# Resident memory of Tallywick collecting from the demo's six printers over a long run, against an empty Qt
# Widgets program running for the same time. Needs a display with a tray (for example Xvfb with trayer) and the
# demo installation made by scripts/demo.sh with all six printers watched; starts the demo's simulator fleet
# itself. Prints one line a minute. Usage: soak.sh [minutes]   (60 unless given)
set -euo pipefail
cd "$(dirname "$0")/../.."
minutes=${1:-60}
demo=$(pwd)/build/demo
empty=build/bench/program/tallywick_empty_qt_program
export TALLYWICK_PRINTERS="$demo/Tallywick/demo-printers.ini" TALLYWICK_HKCU="$demo/hkcu.ini"
export TALLYWICK_HKLM="$demo/Tallywick/Settings/registry.ini" ODBCINI="$demo/odbc.ini"
export XDG_STATE_HOME="$demo/state" XDG_CONFIG_HOME="$demo/config" XDG_CONFIG_DIRS="$demo/xdg"

rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
rows() {
  local n=0 f
  for f in "$demo"/Tallywick/Joblog/*_*.mdb; do
    n=$((n + $(sqlite3 "file:$f?mode=ro" 'SELECT COUNT(*) FROM JOBLOG' 2>/dev/null || echo 0)))
  done
  echo "$n"
}

"$demo/Tallywick/tallywick-printer-sim" --fleet "$demo/Tallywick/demo-fleet.ini" >"$demo/simulator.log" 2>&1 &
sim=$!
"$empty" & empty_pid=$!
"$demo/Tallywick/Tallywick" & pid=$!
trap 'kill -TERM "$pid" "$empty_pid" "$sim" 2>/dev/null || true; wait 2>/dev/null || true' EXIT

echo "minute  Tallywick RSS kB  empty program RSS kB  job log rows"
for m in $(seq 0 "$minutes"); do
  [ "$m" -gt 0 ] && sleep 60
  kill -0 "$pid" 2>/dev/null || { echo "Tallywick ended after $m minutes" >&2; exit 1; }
  printf '%6d  %16s  %20s  %12s\n' "$m" "$(rss $pid)" "$(rss $empty_pid)" "$(rows)"
done
