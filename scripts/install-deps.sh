#!/usr/bin/env bash
# Installs with apt-get what building, running and testing Tallywick needs, and only what is missing.
# Quiet and quick when everything is there already. Safe to run again at any time.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev          # sanitizer and fuzzer builds
  lld                               # the quicker linker of test.sh's builds
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  qt6-charts-dev libqt6opengl6-dev  # the totals window's charts (their CMake files need OpenGL's; print support is in qt6-base-dev)
  unixodbc unixodbc-dev odbcinst libsqliteodbc libsqlite3-dev sqlite3
  python3-pyodbc                    # a user's own tool on a job log, in the driver's tests
  snmp                              # snmpget, a real SNMP client for the simulator's tests
  python3                           # tests read exported CSV back with its standard csv module
  xvfb                              # screenshots of real windows
  cups-daemon cups-client libcups2-dev  # the system's printer queues; a private scheduler in tests
  cups                              # the scheduler's driver helper: the package test makes a queue with lpadmin -m
  xdotool                           # real mouse clicks in the tests on Xvfb
  libsm-dev libice-dev              # a session manager of the tests' own, to end the desktop session
  xdotool imagemagick trayer x11-utils  # driving and photographing real windows under Xvfb, a tray host
  fonts-dejavu-core fonts-ipafont-gothic  # the windows' texts, Japanese included
  poppler-utils                     # pdftoppm renders the headless totals report in its tests
  dpkg-dev lintian                  # the Debian package (scripts/make-package.sh) and its check
  systemd adduser                   # systemd-analyze verify of the package's units; its maintainer scripts
  postgresql odbc-postgresql        # a shared job store on a server; tests start a private server of their own
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
