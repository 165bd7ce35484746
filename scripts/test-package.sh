#!/usr/bin/env bash
# The Debian package tested as an administrator meets it (run as root, after the normal build): built from
# build/, checked by lintian (errors fail), installed with apt, its layout, `tallyctl printers`, the system
# unit checked by systemd-analyze verify, job logs made by the English and the Japanese collector read by the
# other language's tools, then removed (the job logs stay) and purged (settings gone, the logs' place named).
# The machine is left as it was: the package purged, and the user, group and folders it made removed when they
# were not there before, also on failure.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "test-package.sh: skipped: installing the package needs root (run it as root to test the package)"
  exit 0
fi
if dpkg-query -W -f='${Status}' tallywick 2>/dev/null | grep -q 'install ok installed'; then
  echo "test-package.sh: tallywick is installed on this machine already; remove it first" >&2
  exit 1
fi

state=/var/lib/tallywick
had_state=$([ -e "$state" ] && echo yes || echo no)
had_user=$(getent passwd tallywick >/dev/null && echo yes || echo no)
had_group=$(getent group tallywick >/dev/null && echo yes || echo no)
work=$(mktemp -d)
sim=""
collector=""
scheduler=""
booter=""
pid1=""
cgroups_before=$(find /sys/fs/cgroup -mindepth 2 -maxdepth 2 -type d 2>/dev/null | sort)

# Ends the systemd of the service step and removes the control groups it made (only those).
end_systemd() {
  [ -n "$booter" ] || return 0
  # The namespace's first process ending ends every process in it.
  [ -z "$pid1" ] || kill -KILL "$pid1" 2>/dev/null || true
  wait "$booter" 2>/dev/null || true
  booter=""
  pid1=""
  local made group
  for _ in $(seq 50); do
    made=$(comm -13 <(echo "$cgroups_before") <(find /sys/fs/cgroup -mindepth 2 -maxdepth 2 -type d | sort))
    [ -z "$made" ] && break
    for group in $made; do find "$group" -depth -type d -exec rmdir {} + 2>/dev/null || true; done
    sleep 0.1
  done
  return 0
}

cleanup() {
  local status=$?
  set +e
  end_systemd
  for pid in $collector $sim $scheduler; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  dpkg --purge tallywick >/dev/null 2>&1
  [ "$had_state" = no ] && rm -rf "$state"
  [ "$had_user" = no ] && getent passwd tallywick >/dev/null && deluser --quiet --system tallywick >/dev/null 2>&1
  [ "$had_group" = no ] && getent group tallywick >/dev/null && delgroup --quiet --system tallywick >/dev/null 2>&1
  rm -rf "$work"
  if [ $status -ne 0 ]; then echo "test-package.sh: FAILED" >&2; fi
  exit $status
}
trap cleanup EXIT

fail() { echo "test-package.sh: $*" >&2; exit 1; }
step() { echo "== package: $*"; }

step "build"
deb=$(scripts/make-package.sh)
echo "$deb: $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"

step "lintian"
lint=0
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || lint=$?
grep -v "running with root privileges" "$work/lintian.txt" || true
[ "$lint" -eq 0 ] || fail "lintian reports errors"

step "install"
export DEBIAN_FRONTEND=noninteractive
installing=$(date +%s%N)
apt-get install -y -qq --no-install-recommends "./$deb" >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt"; fail "apt cannot install the package"; }
echo "apt-get install took $(( ($(date +%s%N) - installing) / 1000000 )) ms"

# The layout, its owners and modes: nothing an ordinary user may write, the job logs the group's alone.
for path in /usr/lib/tallywick/Tallywick /usr/bin/tallyctl /usr/bin/tallywick /etc/tallywick/Setting.ini \
            /etc/tallywick/Localize.ini /etc/tallywick/ja/Localize.ini /usr/share/tallywick/BASE.mdb \
            /usr/share/ppd/tallywick/orvan-morvi-44.ppd /usr/share/applications/tallywick.desktop \
            /usr/share/icons/hicolor/256x256/apps/tallywick.png /lib/systemd/system/tallywick-collect.service \
            /usr/lib/tallywick/icons/hicolor/256x256/apps/tallywick.png /usr/lib/tallywick/Manual/index.html \
            /usr/lib/systemd/user/tallywick-collect.service "$state/Joblog/BASE.mdb"; do
  [ -e "$path" ] || fail "$path is missing"
done
[ "$(stat -c '%U:%G %a' "$state/Joblog")" = "tallywick:tallywick 2770" ] || fail "$state/Joblog: $(stat -c '%U:%G %a' "$state/Joblog")"
writable=$(find /etc/tallywick/ "$state" /usr/lib/tallywick/ /usr/share/tallywick/ -perm -o+w ! -type l)
[ -z "$writable" ] || fail "writable by others: $writable"
odbcinst -q -d -n "Microsoft Access Driver (*.mdb)" | grep -q "Driver=/usr/lib/tallywick/odbc/libtallywick_odbc.so" ||
  fail "the ODBC driver is not registered"
# Each PPD as CUPS checks it.
if command -v cupstestppd >/dev/null; then
  cupstestppd -q /usr/share/ppd/tallywick/*.ppd || fail "cupstestppd refuses a PPD"
fi

step "CUPS lists the models"
# A scheduler of the test's own (no system one runs here), with the system's helpers: its driver helper finds
# the PPDs where every scheduler looks (/usr/share/ppd, named lsb/usr/...), so lpinfo -m lists them and
# lpadmin -m makes a queue of one by the name the manual gives.
[ -x /usr/lib/cups/daemon/cups-driverd ] || fail "cups-driverd is missing (package cups)"
cups="$work/cups"
mkdir -p "$cups"/{conf,state,cache,spool,log,tmp}
cat >"$cups/conf/cupsd.conf" <<END
Listen $cups/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
LogLevel warn
<Location />
  Order allow,deny
  Allow all
</Location>
END
cat >"$cups/conf/cups-files.conf" <<END
ServerRoot $cups/conf
StateDir $cups/state
CacheDir $cups/cache
RequestRoot $cups/spool
TempDir $cups/tmp
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
Printcap $cups/state/printcap
SystemGroup root
END
/usr/sbin/cupsd -f -c "$cups/conf/cupsd.conf" -s "$cups/conf/cups-files.conf" >"$cups/log/cupsd.out" 2>&1 &
scheduler=$!
for _ in $(seq 100); do lpstat -h "$cups/cups.sock" -r >/dev/null 2>&1 && break; sleep 0.1; done
lpstat -h "$cups/cups.sock" -r >/dev/null 2>&1 ||
  fail "the test's scheduler did not start: $(cat "$cups/log/cupsd.out" "$cups/log/error_log" 2>/dev/null)"
lpinfo -h "$cups/cups.sock" -m >"$work/models.txt" 2>&1 || { cat "$work/models.txt"; fail "lpinfo -m fails"; }
for ppd in /usr/share/ppd/tallywick/*.ppd; do
  nick=$(sed -n 's/^\*NickName: *"\(.*\)"/\1/p' "$ppd")
  grep -qxF "lsb/usr/tallywick/$(basename "$ppd") $nick" "$work/models.txt" || fail "lpinfo -m does not list $(basename "$ppd") as $nick"
done
grep "tallywick/" "$work/models.txt"
lpadmin -h "$cups/cups.sock" -p Morvi44 -E -v socket://127.0.0.1:9 -m lsb/usr/tallywick/orvan-morvi-44.ppd 2>/dev/null ||
  fail "lpadmin -m lsb/usr/tallywick/orvan-morvi-44.ppd fails"
made=$(lpoptions -h "$cups/cups.sock" -p Morvi44)
echo "$made" | grep -qF "$(sed -n 's/^\*NickName: *"\(.*\)"/\1/p' /usr/share/ppd/tallywick/orvan-morvi-44.ppd)" ||
  { echo "$made"; fail "the queue made with lpadmin -m is not of the model"; }
# The installed tallyctl sees that queue as the model it watches.
(cd / && env -u TALLYWICK_PRINTERS CUPS_SERVER="$cups/cups.sock" tallyctl printers) >"$work/queues.txt" 2>&1 || true
grep -q "^Morvi44,Morvi 44," "$work/queues.txt" || { cat "$work/queues.txt"; fail "tallyctl printers does not list the queue made with lpadmin -m"; }
kill "$scheduler" && wait "$scheduler" || true
scheduler=""

step "tallyctl printers"
cat >"$work/printers.ini" <<END
[Queue A]
Driver=ORVAN Morvi 44
DriverPath=/usr/lib/tallywick/driver/orvan-lf.drv
DataFile=/usr/lib/tallywick/driver/orvan-lf.ini
Device=socket://127.0.0.1:9
END
chmod 644 "$work/printers.ini"
chmod 755 "$work"
(cd / && TALLYWICK_PRINTERS="$work/printers.ini" tallyctl printers) | tee "$work/printers.txt"
# The same as the service's user, which may read the settings but write none of them.
(cd / && setpriv --reuid=tallywick --regid=tallywick --init-groups env TALLYWICK_PRINTERS="$work/printers.ini" \
   HOME="$state" tallyctl printers) | grep -q "Queue A" || fail "tallyctl printers fails as user tallywick"
grep -q "Queue A" "$work/printers.txt" || fail "tallyctl printers does not list the queue"

step "systemd-analyze verify"
verify=$(systemd-analyze verify /lib/systemd/system/tallywick-collect.service \
         /lib/systemd/system/tallywick-report.service /lib/systemd/system/tallywick-report.timer 2>&1) ||
  { echo "$verify"; fail "systemd-analyze verify fails"; }
# Warnings (an unknown key, an unsafe user) leave the exit status 0; ours must have none.
if echo "$verify" | grep -v "network-online.target\|cups.service" | grep -q .; then
  echo "$verify"
  fail "systemd-analyze verify warns"
fi
for key in "User=tallywick" "NoNewPrivileges=true" "ProtectSystem=strict" "ProtectHome=true" "StateDirectory=tallywick"; do
  grep -qx "$key" /lib/systemd/system/tallywick-collect.service || fail "the system unit lacks $key"
done

step "job logs across languages"
# The simulator as one printer (its serial names the log); the collector runs as the service runs it: user
# tallywick, the installed tallyctl, the machine settings in /etc/tallywick, the job logs in $state/Joblog.
start_printer() { # serial, jobs
  [ -n "$sim" ] && { kill -TERM "$sim"; wait "$sim" || true; sim=""; }
  /usr/lib/tallywick/tallywick-printer-sim --family Morvi --serial "$1" --seed 11 --random "$2" \
    --tcp "127.0.0.1:${port:-0}" >"$work/sim.txt" 2>&1 &
  sim=$!
  for _ in $(seq 100); do grep -q "tcp=" "$work/sim.txt" && break; sleep 0.1; done
  port=$(sed -n 's/.*tcp=127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.txt")
  [ -n "$port" ] || fail "the simulator did not start: $(cat "$work/sim.txt")"
  sed -i "s/^Device=.*/Device=socket:\/\/127.0.0.1:$port/" "$work/printers.ini"
}
printf '[Setting]\nSetup=1\n\n[Queue A]\nWatchSetting=1\n' >/etc/tallywick/RegSetting.ini
cd /
as_service() {
  setpriv --reuid=tallywick --regid=tallywick --init-groups env -i PATH=/usr/bin:/bin HOME="$state" LANG="$1" \
    TALLYWICK_PRINTERS="$work/printers.ini" "${@:2}"
}
jobs_in() { sqlite3 "$log" "SELECT count(*) FROM JobLog" 2>/dev/null || echo 0; }
columns_of() { sqlite3 "$log" "SELECT name FROM pragma_table_info('JobLog')" | tr '\n' '|'; }
# Collects in the language of locale $1 until the log holds at least $2 jobs.
collect() {
  # exec: the subshell, setpriv and env each replace themselves, so the process id is the collector's.
  (exec setpriv --reuid=tallywick --regid=tallywick --init-groups env -i PATH=/usr/bin:/bin HOME="$state" \
     LANG="$1" TALLYWICK_PRINTERS="$work/printers.ini" /usr/bin/tallyctl collect) >"$work/collect.txt" 2>&1 &
  collector=$!
  for _ in $(seq 300); do
    [ -f "$log" ] && [ "$(jobs_in)" -ge "$2" ] && break
    sleep 0.1
  done
  # A member of the group sees that the service's collector runs, and collects nothing beside it.
  local other=0
  setpriv --reuid=nobody --regid=tallywick --clear-groups env -i PATH=/usr/bin:/bin HOME=/nonexistent LANG=C \
    TALLYWICK_PRINTERS="$work/printers.ini" timeout 20 /usr/bin/tallyctl collect >"$work/other.txt" 2>&1 || other=$?
  [ "$other" -eq 1 ] && grep -q "collected already by tallyctl collect" "$work/other.txt" ||
    { cat "$work/other.txt"; fail "a group member's collector did not see the service's (status $other)"; }
  kill -TERM "$collector"
  wait "$collector" || { collector=""; cat "$work/collect.txt"; fail "collect ($1) ended badly"; }
  collector=""
  if grep -q "database error" "$work/collect.txt"; then cat "$work/collect.txt"; fail "collect ($1): database error"; fi
  [ -f "$log" ] && [ "$(jobs_in)" -ge "$2" ] || { cat "$work/collect.txt"; fail "collect ($1) stored $(jobs_in) jobs, not $2"; }
}
# The export's heading line and its number of jobs in the language of locale $1.
heading() { as_service "$1" /usr/bin/tallyctl export --printer "Queue A" --columns 9 --raw-csv | head -1; }
rows() { as_service "$1" /usr/bin/tallyctl export --printer "Queue A" --columns 9 | tail -n +2 | wc -l; }
round=0
for order in "C.UTF-8 ja_JP.UTF-8" "ja_JP.UTF-8 C.UTF-8"; do
  set -- $order
  round=$((round + 1))
  log="$state/Joblog/Morvi 44_PKG$round.mdb"
  start_printer "PKG$round" 4
  collect "$1" 4
  made=$(columns_of)
  # The other language's collector writes into the log (the printer now holds six jobs, at least two of them
  # new), and its tools read every job of it.
  start_printer "PKG$round" 6
  collect "$2" 6
  [ "$(columns_of)" = "$made" ] || fail "the $2 collector changed the columns of a log made in $1"
  total=$(jobs_in)
  [ "$(heading "$1")" != "$(heading "$2")" ] || fail "the export's heading is the same in $1 and $2"
  for language in "$1" "$2"; do
    n=$(rows "$language")
    [ "$n" -eq "$total" ] || fail "tallyctl export in $language reads $n jobs of the $total in a log made in $1"
    echo "log made in $1, continued in $2: tallyctl export in $language reads $n jobs, heading $(heading "$language")"
  done
done

step "the system service under systemd"
# systemd as the first process of a process and mount namespace of its own, as it runs in a container: a /run
# of its own, where a scheduler of the test's is the system's (/run/cups/cups.sock), and an /etc/systemd/system
# of its own, so that enabling the service changes nothing outside (boot.sh says what else it keeps apart).
# The printer is the simulator on loopback behind a queue made from the package's PPD; the collector is the
# package's unit, as systemd runs it.
cat >"$work/boot.sh" <<'END'
#!/bin/sh
# systemd as the first process of its namespaces, with none of the machine's own units or generators (masked:
# its early units would clean /tmp, set the kernel's settings, write wtmp), and /run, /tmp, /var/tmp and the
# unit folder of its own. $WORK stays visible at its place.
set -e
mount --make-rprivate /
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/lock /run/cups /run/systemd/system-generators /run/check-work
for generator in /lib/systemd/system-generators/*; do
  ln -s /dev/null "/run/systemd/system-generators/${generator##*/}"
done
mount --bind "$WORK" /run/check-work
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=1777 tmpfs /var/tmp
mkdir -p "$WORK"
mount --bind /run/check-work "$WORK"
umount /run/check-work
units=$(ls /lib/systemd/system | grep -E '\.(service|socket|mount|automount|swap|path|timer)$' |
        grep -v -e '^tallywick-' -e '^systemd-exit\.service$')
mount -t tmpfs -o mode=755 tmpfs /etc/systemd/system
for unit in $units; do ln -s /dev/null "/etc/systemd/system/$unit"; done
printf '[Unit]\nDescription=Nothing but what the test starts\n' >/etc/systemd/system/tallywick-check.target
exec env -i container=tallywick-check PATH=/usr/sbin:/usr/bin:/sbin:/bin /lib/systemd/systemd --system \
  --unit=tallywick-check.target
END
chmod 755 "$work/boot.sh"
WORK="$work" unshare --pid --fork --mount --mount-proc "$work/boot.sh" >"$work/systemd.txt" 2>&1 &
booter=$!
in_systemd() { nsenter -t "$pid1" -m -p "$@"; }
running=""
for _ in $(seq 150); do
  [ -n "$pid1" ] || pid1=$(pgrep -P "$booter" || true)
  if [ -n "$pid1" ]; then
    running=$(in_systemd systemctl is-system-running 2>/dev/null || true)
    case "$running" in running | degraded) break ;; esac
  fi
  kill -0 "$booter" 2>/dev/null || break
  sleep 0.1
done
case "$running" in
running | degraded)
  sed "s|^Listen .*|Listen /run/cups/cups.sock|" "$cups/conf/cupsd.conf" >"$cups/conf/cupsd-system.conf"
  in_systemd systemd-run --quiet --unit=tallywick-check-cups /usr/sbin/cupsd -f -c "$cups/conf/cupsd-system.conf" \
    -s "$cups/conf/cups-files.conf"
  for _ in $(seq 100); do in_systemd lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
  start_printer SVC 5
  in_systemd lpadmin -p Morvi44 -E -v "socket://127.0.0.1:$port" -m lsb/usr/tallywick/orvan-morvi-44.ppd 2>/dev/null ||
    fail "lpadmin on the scheduler under systemd fails"
  printf '[Setting]\nSetup=1\n\n[Morvi44]\nWatchSetting=1\n' >/etc/tallywick/RegSetting.ini
  log="$state/Joblog/Morvi 44_SVC.mdb"
  started=$(date +%s%N)
  in_systemd systemctl enable --now tallywick-collect.service 2>&1 || fail "systemctl enable --now fails"
  for _ in $(seq 600); do
    [ -f "$log" ] && [ "$(jobs_in)" -ge 5 ] && break
    sleep 0.1
  done
  [ -f "$log" ] && [ "$(jobs_in)" -ge 5 ] ||
    { in_systemd systemctl status --no-pager tallywick-collect; fail "the service stored $(jobs_in) of 5 jobs"; }
  echo "the service stored the printer's 5 jobs $(( ($(date +%s%N) - started) / 1000000 )) ms after systemctl enable --now"
  [ "$(in_systemd systemctl is-active tallywick-collect)" = active ] || fail "the service is not active"
  main=$(in_systemd systemctl show -p MainPID --value tallywick-collect)
  [ "$(in_systemd ps -o user= -p "$main")" = tallywick ] || fail "the service does not run as tallywick"
  in_systemd grep -q "^NoNewPrivs:[[:space:]]*1" "/proc/$main/status" || fail "the service may gain privileges"
  # Its view of the file system, even for root: the system read-only, the state folder not.
  for place in /usr/lib/tallywick /etc/tallywick; do
    ! in_systemd nsenter -t "$main" -m touch "$place/.written" 2>/dev/null || fail "$place is writable in the service"
  done
  in_systemd nsenter -t "$main" -m touch "$state/.written" || fail "$state is not writable in the service"
  rm -f "$state/.written"
  [ "$(stat -c '%U:%G %a' "$log")" = "tallywick:tallywick 660" ] || fail "the service's log: $(stat -c '%U:%G %a' "$log")"
  # Everyone's tools see that the service collects.
  in_systemd tallyctl printers | tee "$work/service-printers.txt"
  grep -q "^Morvi44,Morvi 44,yes,SVC," "$work/service-printers.txt" || fail "tallyctl printers does not show the service's printer"
  other=0
  in_systemd setpriv --reuid=nobody --regid=tallywick --clear-groups env -i PATH=/usr/bin:/bin HOME=/nonexistent \
    timeout 20 tallyctl collect >"$work/other.txt" 2>&1 || other=$?
  [ "$other" -eq 1 ] && grep -q "collected already by tallyctl collect" "$work/other.txt" ||
    { cat "$work/other.txt"; fail "a second collector did not see the service (status $other)"; }
  # Stopped by systemd's SIGTERM: ends well, and soon.
  stopping=$(date +%s%N)
  in_systemd systemctl stop tallywick-collect
  echo "systemctl stop took $(( ($(date +%s%N) - stopping) / 1000000 )) ms"
  result=$(in_systemd systemctl show -p Result --value tallywick-collect)
  [ "$result" = success ] || fail "the service ended with $result"
  in_systemd systemctl exit 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$booter" 2>/dev/null || break; sleep 0.1; done
  end_systemd
  ;;
*)
  echo "skipped: systemd does not run in a namespace of its own here ($running): $(tail -3 "$work/systemd.txt")"
  end_systemd
  ;;
esac
kill -TERM "$sim"; wait "$sim" || true; sim=""

step "remove"
dpkg --remove tallywick >"$work/remove.txt" 2>&1 || { cat "$work/remove.txt"; fail "dpkg --remove fails"; }
[ -f "$log" ] || fail "removal deleted the job logs"
[ -f /etc/tallywick/Setting.ini ] || fail "removal deleted the machine settings"
odbcinst -q -d -n "Microsoft Access Driver (*.mdb)" 2>/dev/null | grep -q tallywick && fail "the ODBC driver is still registered"

step "purge"
dpkg --purge tallywick >"$work/purge.txt" 2>&1 || { cat "$work/purge.txt"; fail "dpkg --purge fails"; }
cat "$work/purge.txt"
grep -q "job logs remain in $state/Joblog" "$work/purge.txt" || fail "purge does not say where the job logs remain"
[ ! -e /etc/tallywick ] || fail "purge left /etc/tallywick: $(ls -A /etc/tallywick)"
[ -f "$log" ] || fail "purge deleted the job logs"
echo "test-package.sh: passed"
