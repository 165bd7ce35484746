#!/usr/bin/env bash
# Start-up time and resident memory of Tallywick (the demo installation, build/demo) against an empty Qt
# Widgets program, in the same run. Needs a display with a tray (for example Xvfb with trayer), xdotool,
# the demo's simulator fleet running (scripts/demo.sh), and no Tallywick running. Usage: measure.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
demo=$(pwd)/build/demo
empty=build/bench/program/tallywick_empty_qt_program
export TALLYWICK_PRINTERS="$demo/Tallywick/demo-printers.ini" TALLYWICK_HKCU="$demo/hkcu.ini"
export TALLYWICK_HKLM="$demo/Tallywick/Settings/registry.ini" ODBCINI="$demo/odbc.ini"
export XDG_STATE_HOME="$demo/state" XDG_CONFIG_HOME="$demo/config" XDG_CONFIG_DIRS="$demo/xdg"

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

for i in $(seq "$runs"); do
  t0=$(now); "$empty" & pid=$!
  # Polled as often as the program's icon below (xdotool's own --sync looks only twice a second).
  until xdotool search --onlyvisible --name '^EmptyQtProgram$' >/dev/null 2>&1; do sleep 0.005; done
  t1=$(now)
  sleep 1; echo "empty   run $i: $(ms "$t0" "$t1") ms to its window, RSS $(rss $pid) kB"
  kill "$pid"; wait "$pid" 2>/dev/null || true

  t0=$(now); "$demo/Tallywick/Tallywick" & pid=$!
  # The tray icon's window: the Tallywick window of the override type.
  while :; do
    found=""
    for w in $(xdotool search --onlyvisible --classname '^Tallywick$' 2>/dev/null); do
      xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q KDE_NET_WM_WINDOW_TYPE_OVERRIDE && found=$w
    done
    [ -n "$found" ] && break
    sleep 0.005
  done
  t1=$(now)
  sleep 1; echo "program run $i: $(ms "$t0" "$t1") ms to the tray icon, RSS $(rss $pid) kB"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
done
