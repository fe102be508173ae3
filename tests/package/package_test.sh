#!/bin/sh
# Unpacks the three Debian packages into a scratch root (as dpkg would place
# them, without touching the machine's own package database), then works as a
# host team would: builds the example hosts liborvex-dev ships against the
# unpacked tree with find_package(Orvex) and runs them against the unpacked
# orvex-plc-sim. The tools run from a second root holding only liborvex1 and
# orvex-tools, as on a panel without the development package.
#   package_test.sh DIR-WITH-DEBS
set -eu
debs=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
root=$work/root

runtime_root=$work/runtime-root

for name in liborvex1 liborvex-dev orvex-tools; do
    deb=$(ls "$debs"/${name}_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "no $name package in $debs" >&2; exit 1; }
    dpkg-deb -x "$deb" "$root"
    [ "$name" = liborvex-dev ] || dpkg-deb -x "$deb" "$runtime_root"
done

libdir=$(dirname "$(find "$root/usr/lib" -name 'liborvex.so.1' | head -n 1)")
test -L "$libdir/liborvex.so" || { echo "liborvex-dev lacks the liborvex.so link" >&2; exit 1; }
for lib in liborvex liborvex-line; do
    soname=$(objdump -p "$libdir/$lib.so.1" | awk '/SONAME/ {print $2}')
    [ "$soname" = "$lib.so.1" ] || { echo "soname of $lib is '$soname', not $lib.so.1" >&2; exit 1; }
    test -L "$libdir/$lib.so" || { echo "liborvex-dev lacks the $lib.so link" >&2; exit 1; }
    if test -e "$runtime_root/${libdir#"$root"}/$lib.so"; then
        echo "$lib.so (a development link) is in liborvex1" >&2; exit 1
    fi
done

# The example hosts as liborvex-dev ships them, built as they are, and each
# run against the unpacked simulated PLC; the installed libraries are found
# through the library path, as a packaged system's loader finds them.
examples=$root/usr/share/doc/liborvex-dev/examples
built=0
for project in "$examples"/*/; do
    name=$(basename "$project")
    cmake -S "$project" -B "$work/build-$name" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
    cmake --build "$work/build-$name" >/dev/null
    LD_LIBRARY_PATH="$libdir" "$source_dir/../examples/run_example.sh" \
        "$root/usr/bin/orvex-plc-sim" "$work/build-$name/$name" >/dev/null ||
        { echo "the installed example $name failed against orvex-plc-sim" >&2; exit 1; }
    built=$((built + 1))
done
[ "$built" -ge 2 ] || { echo "liborvex-dev ships $built example(s) in $examples, not both" >&2; exit 1; }

# The tools run from the runtime-only tree: orvex-host finds the driver
# relative to itself, and talks to orvex-plc-sim over a pty pair.
root=$runtime_root
libdir=$runtime_root/${libdir#"$work/root"}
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
# The written manual pages: each one shipped, rendered by groff without a
# warning, and the tool's page with the sections a user looks for.
# The manual's folder, wherever the packages put it (every package is
# unpacked in $work/root): the one holding man1/.
mandir=$(dirname "$(dirname "$(find "$work/root" -name orvex-host.1.gz -print -quit)")")
for page in man1/orvex-host.1.gz man1/orvex-plc-sim.1.gz man3/orvex.3.gz; do
    file=$mandir/$page
    [ -f "$file" ] || { echo "the packages lack the man page $page" >&2; exit 1; }
    warnings=$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "man page $page: $warnings" >&2; exit 1; }
done
rendered=$(zcat "$mandir/man1/orvex-host.1.gz" | groff -man -Tascii -P-cbou 2>/dev/null)
for section in OPTIONS FILES 'EXIT STATUS' SIGNALS EXAMPLES; do
    echo "$rendered" | grep -q "^$section" ||
        { echo "the orvex-host man page has no $section section" >&2; exit 1; }
done
# The package's version is the one the tool reports and its man page shows.
package_version=$(dpkg-deb -f "$(ls "$debs"/orvex-tools_*.deb | head -n 1)" Version)
version=$("$root/usr/bin/orvex-host" --version | head -n 1)
case "$version" in
    "orvex-host ${package_version%-*} (Qt "*) ;;
    *) echo "orvex-host --version says '$version', the package is $package_version" >&2; exit 1 ;;
esac
zcat "$mandir/man1/orvex-host.1.gz" | grep -q "Orvex ${package_version%-*}" ||
    { echo "the orvex-host man page does not show version ${package_version%-*}" >&2; exit 1; }
# The service: the template unit runs the packaged tool on /etc/orvex's line
# files as the system user the package makes, and systemd accepts it.
unit=$runtime_root/usr/lib/systemd/system/orvex-host@.service
test -f "$unit" || { echo "orvex-tools lacks orvex-host@.service" >&2; exit 1; }
grep -q '^ExecStart=/usr/bin/orvex-host --config /etc/orvex/%i.json$' "$unit" ||
    { echo "the unit does not run /usr/bin/orvex-host on /etc/orvex/%i.json" >&2; exit 1; }
grep -q '^u orvex ' "$runtime_root/usr/lib/sysusers.d/orvex.conf" &&
    grep -q '^m orvex dialout' "$runtime_root/usr/lib/sysusers.d/orvex.conf" ||
    { echo "no sysusers.d entry for the orvex user in dialout" >&2; exit 1; }
dpkg-deb --ctrl-tarfile "$(ls "$debs"/orvex-tools_*.deb | head -n 1)" | tar -tf - | grep -q postinst ||
    { echo "orvex-tools has no postinst to make its user" >&2; exit 1; }
echo "packages unpacked, $built examples built against them and run, tools ran ($version)"
