#!/bin/sh
# Installs the pinned Sparkplug B decoder for the edge node's tests:
# install_decoder.sh SOURCE_DIR DECODER_DIR. Without npm the tests that need
# it skip (and say why); nothing here fails the build.
set -eu
src=$1
dest=$2
if ! command -v npm >/dev/null 2>&1; then
    echo "npm is not installed: the Sparkplug tests with the independent decoder will skip"
    exit 0
fi
mkdir -p "$dest"
# Installed already from this very lock file: nothing to do.
if [ -d "$dest/node_modules/sparkplug-payload" ] && cmp -s "$src/package-lock.json" "$dest/package-lock.json"; then
    exit 0
fi
cp "$src/package.json" "$src/package-lock.json" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
