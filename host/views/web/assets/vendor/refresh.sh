#!/bin/sh
# Refreshes the vendored chart library (uPlot, MIT) from the npm registry:
#   host/views/web/assets/vendor/refresh.sh [VERSION]
# It installs the package into a scratch folder and copies its built files
# and licence here. Commit the result; nothing is fetched at build or run time.
set -eu
version=${1:-1.6.32}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && npm install --no-audit --no-fund --silent "uplot@$version")
dist="$scratch/node_modules/uplot/dist"
cp "$dist/uPlot.iife.min.js" "$dist/uPlot.min.css" "$here/"
cp "$scratch/node_modules/uplot/LICENSE" "$here/uPlot.LICENSE"
echo "uPlot $version" > "$here/VERSION"
