#!/usr/bin/env bash
# Builds the installer stub and mkinstaller, packs the sample installer from
# examples/sample and lists what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"

mkdir -p out
build/bin/mkinstaller build examples/sample/sample.toml -o out/sample-install
echo
build/bin/mkinstaller list out/sample-install
echo
echo "Installer written to out/sample-install"
