#!/bin/sh
# Unpacks the three Debian packages into a scratch root (as dpkg would place
# them, without touching the machine's own package database), then works as a
# host team would: builds the installed example hosts (or the small consumer
# project when none are installed) against the unpacked tree with
# find_package(Orvex), and runs the unpacked tools against each other.
#   package_test.sh DIR-WITH-DEBS
set -eu
debs=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
root=$work/root

for name in liborvex1 liborvex-dev orvex-tools; do
    deb=$(ls "$debs"/${name}_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "no $name package in $debs" >&2; exit 1; }
    dpkg-deb -x "$deb" "$root"
done

libdir=$(dirname "$(find "$root/usr/lib" -name 'liborvex.so.1' | head -n 1)")
test -L "$libdir/liborvex.so" || { echo "liborvex-dev lacks the liborvex.so link" >&2; exit 1; }
soname=$(objdump -p "$libdir/liborvex.so.1" | awk '/SONAME/ {print $2}')
[ "$soname" = liborvex.so.1 ] || { echo "soname is '$soname', not liborvex.so.1" >&2; exit 1; }

# The example hosts as liborvex-dev ships them, else the consumer project.
projects=$(find "$root/usr/share" -path '*examples/*/CMakeLists.txt' -exec dirname {} \; 2>/dev/null || true)
[ -n "$projects" ] || projects=$source_dir/install/consumer
for project in $projects; do
    name=$(basename "$project")
    cmake -S "$project" -B "$work/build-$name" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
    cmake --build "$work/build-$name" >/dev/null
    # The consumer project checks the interface on its own; the examples
    # need a line and run below.
    [ "$name" = consumer ] && LD_LIBRARY_PATH="$libdir" "$work/build-$name/consumer"
done

# The tools run from the unpacked tree: orvex-host finds the driver relative
# to itself, and talks to orvex-plc-sim over a pty pair.
socat -d pty,raw,echo=0,link="$work/host-end" pty,raw,echo=0,link="$work/plc-end" >/dev/null 2>&1 &
pids="$pids $!"
for i in $(seq 50); do [ -e "$work/plc-end" ] && [ -e "$work/host-end" ] && break; sleep 0.1; done
LD_LIBRARY_PATH="$libdir" "$root/usr/bin/orvex-plc-sim" --device "$work/plc-end" --stations 1 >/dev/null 2>&1 &
pids="$pids $!"
sleep 0.3
cat > "$work/vars.json" <<'JSON'
[{"name": "word0", "area": 3, "address": "0", "count": 1, "station": 1}]
JSON
out=$("$root/usr/bin/orvex-host" --port "$work/host-end" --vars "$work/vars.json" --scans 2 --plain --timeout 500)
echo "$out" | grep -q 'word0=' || { echo "orvex-host from the packages read nothing: $out" >&2; exit 1; }
man -l "$root/usr/share/man/man1/orvex-host.1.gz" 2>/dev/null | grep -q -- '--port' ||
    zcat "$root/usr/share/man/man1/orvex-host.1.gz" | grep -q 'port' ||
    { echo "the orvex-host man page lacks its options" >&2; exit 1; }
echo "packages unpacked, $(echo $projects | wc -w) project(s) built against them, tools ran"
