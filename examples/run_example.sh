#!/bin/sh
# Runs an example host against the simulated PLC on a private socat pty pair:
#   run_example.sh ORVEX_PLC_SIM EXAMPLE
# The example's exit status is the test's.
set -eu
sim=$1
example=$2
dir=$(mktemp -d)
socat pty,raw,echo=0,link="$dir/plc" pty,raw,echo=0,link="$dir/host" &
socat_pid=$!
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    kill "$socat_pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
i=0
while [ ! -e "$dir/plc" ] || [ ! -e "$dir/host" ]; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && { echo "socat made no pty pair" >&2; exit 1; }
    sleep 0.05
done
"$sim" --device "$dir/plc" --stations 1 &
sim_pid=$!
sleep 0.2
"$example" "$dir/host"
