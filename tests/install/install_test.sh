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
