#!/usr/bin/env bash
# Builds the library and runs the example: a sample climatology file is written
# and the values interpolated from it at a few points are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target climatology_example
./build/examples/climatology_example "$@"
