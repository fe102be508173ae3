#!/bin/sh
# Installs the built tree into a scratch prefix, then builds and runs a host
# against it twice: through find_package(Orvex) and through pkg-config; and
# the same for a host of the line kit (Orvex::line, orvex-line.pc).
set -eu
build=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/orvex/orvex.h"
libdir=$(dirname "$(find "$work/prefix" -name orvex.pc | head -n 1)")
prefix_lib=$(dirname "$libdir")

cmake -S "$source_dir/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$prefix_lib" "$work/cmake-build/consumer"

flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs orvex)
# Qt's headers want position-independent code.
c++ -std=c++17 -fPIC "$source_dir/consumer/main.cpp" $flags -o "$work/pc-consumer"
LD_LIBRARY_PATH="$prefix_lib" "$work/pc-consumer"

# The line kit, when it was built (it comes with the host tool).
if [ -f "$libdir/orvex-line.pc" ]; then
    test -f "$work/prefix/include/orvex/line.h"
    test -f "$work/prefix/include/orvex/line_types.h"
    driver="$prefix_lib/liborvex.so"
    cmake -S "$source_dir/line_consumer" -B "$work/line-build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
    cmake --build "$work/line-build" >/dev/null
    LD_LIBRARY_PATH="$prefix_lib" "$work/line-build/line_consumer" "$driver"
    flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs orvex-line)
    c++ -std=c++17 -fPIC "$source_dir/line_consumer/main.cpp" $flags -o "$work/pc-line-consumer"
    LD_LIBRARY_PATH="$prefix_lib" "$work/pc-line-consumer" "$driver"
    # Installed, the tool finds its libraries relative to itself only:
    # nothing in the installed binaries names the build machine's folders.
    for binary in "$work/prefix/bin/orvex-host" "$prefix_lib"/liborvex*.so; do
        if strings "$binary" | grep -qF "$(cd "$build" && pwd)"; then
            echo "$binary names the build tree" >&2
            exit 1
        fi
    done
    env -u LD_LIBRARY_PATH "$work/prefix/bin/orvex-host" --plan --vars "$work/prefix/share/orvex/demo_vars.json" >/dev/null
fi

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
echo "install ok"
