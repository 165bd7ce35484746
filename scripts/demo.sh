#!/usr/bin/env bash
# Runs the demo: the printer simulator's six demo printers (one of each model, new jobs every few minutes), a
# printer table and driver package naming them, and Tallywick from a private copy of the installation with
# private settings, data source file, logs and start-up entries, so the demo never touches the user's own.
# The simulator ends when Tallywick ends. Options: --fresh starts over with the first start's selection
# dialog; other arguments go to Tallywick.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=build/Tallywick

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ -x scripts/demo-collect.sh ]; then
    exec scripts/demo-collect.sh "$@"
  fi
  echo "No display: Tallywick is a desktop program. Run the demo on a desktop, or under a virtual one: xvfb-run -a ./run.sh" >&2
  exit 1
fi

demo=build/demo
if [ "${1:-}" = "--fresh" ]; then
  shift
  rm -rf "$demo"
fi
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)

# The demo's own installation copy: its Settings/RegSetting.ini (the machine settings) and Joblog/ belong to
# the user who runs the demo, who may therefore change the watch settings.
mkdir -p "$demo/Tallywick"
cp -a "$dist"/. "$demo/Tallywick"/ 2>/dev/null || cp -r "$dist"/. "$demo/Tallywick"/
rm -f "$demo/Tallywick/Settings/registry.ini.lock"
# The sample prices and accounts, unless the demo has its own by now.
for f in PriceList.txt AccountRules.txt; do
  [ -e "$demo/Tallywick/Settings/$f" ] || cp "$demo/Tallywick/demo/$f" "$demo/Tallywick/Settings/$f"
done

export TALLYWICK_PRINTERS="$demo/Tallywick/demo-printers.ini"
export TALLYWICK_HKCU="$demo/hkcu.ini"
export TALLYWICK_HKLM="$demo/Tallywick/Settings/registry.ini"
export ODBCINI="$demo/odbc.ini"
export XDG_STATE_HOME="$demo/state"
export XDG_CONFIG_HOME="$demo/config"
export XDG_CONFIG_DIRS="$demo/xdg"
mkdir -p "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS"

"$demo/Tallywick/tallywick-printer-sim" --fleet "$demo/Tallywick/demo-fleet.ini" >"$demo/simulator.log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
# The fleet listens at once; give it a moment so the first status checks find it.
sleep 0.5
if ! kill -0 "$sim" 2>/dev/null; then
  echo "The printer simulator did not start (see $demo/simulator.log): are its demo ports 19100-19205 in use?" >&2
  exit 1
fi

echo "Tallywick demo: settings, job logs and the diagnostic log are under $demo"
"$demo/Tallywick/Tallywick" "$@"
