#!/bin/sh
# Installs the built tree into a scratch prefix, then builds and runs a host
# against it twice: through find_package(Orvex) and through pkg-config.
set -eu
build=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/orvex/orvex.h"

cmake -S "$source_dir/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/cmake-build/consumer"

libdir=$(dirname "$(find "$work/prefix" -name orvex.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs orvex)
# Qt's headers want position-independent code.
c++ -std=c++17 -fPIC "$source_dir/consumer/main.cpp" $flags -o "$work/pc-consumer"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc-consumer"

# A tree configured but never built: the install refuses with a message that
# names what is missing, and copies nothing.
source_root=$(cd "$source_dir/../.." && pwd)
cmake -S "$source_root" -B "$work/unbuilt" -DORVEX_BUILD_TESTS=OFF -DORVEX_BUILD_HOST=OFF >/dev/null
if cmake --install "$work/unbuilt" --prefix "$work/partial" >"$work/partial.log" 2>&1; then
    echo "install of an unbuilt tree succeeded" >&2
    exit 1
fi
grep -q 'not built: orvex' "$work/partial.log" || { cat "$work/partial.log" >&2; exit 1; }
if [ -e "$work/partial" ] && [ -n "$(find "$work/partial" -type f)" ]; then
    echo "install of an unbuilt tree copied files:" >&2
    find "$work/partial" -type f >&2
    exit 1
fi
