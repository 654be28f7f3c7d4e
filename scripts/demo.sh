#!/usr/bin/env bash
# Builds the library and the demo, and renders the demo scene to a PNG file.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)" --target zentrova_demo
./build/release/examples/zentrova_demo "${1:-zentrova-demo.png}"
