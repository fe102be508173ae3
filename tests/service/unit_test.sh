#!/bin/sh
# The unit as systemd reads it: `systemd-analyze verify` on an instance of
# the template (every key known, the command there), with any warning a
# failure, and `systemd-analyze security` on it, whose exposure must stay
# low. Skipped (77) where systemd-analyze is not installed.
#   unit_test.sh UNIT-FILE
set -eu
unit=$1
command -v systemd-analyze >/dev/null 2>&1 || { echo "no systemd-analyze: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$unit" "$work/orvex-host@press.service"
if ! systemd-analyze verify --man=no "$work/orvex-host@press.service" >"$work/verify" 2>&1 ||
    [ -s "$work/verify" ]; then
    echo "systemd-analyze verify:" >&2
    cat "$work/verify" >&2
    exit 1
fi
# A line gateway needs the network and the serial devices, nothing else of
# the machine: the exposure systemd scores stays at 2.5 or below.
systemd-analyze security --offline=true --no-pager "$work/orvex-host@press.service" >"$work/security" 2>&1 ||
    true
score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security")
[ -n "$score" ] || { echo "no exposure level:" >&2; cat "$work/security" >&2; exit 1; }
awk -v s="$score" 'BEGIN { exit !(s <= 2.5) }' ||
    { echo "exposure $score above 2.5:" >&2; grep '✗' "$work/security" >&2; exit 1; }
grep -q '^Type=notify$' "$unit" && grep -q '^WatchdogSec=' "$unit" ||
    { echo "the unit is not a notify service with a watchdog" >&2; exit 1; }
echo "unit verified, exposure $score"
