#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the bot against the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
exec bash scripts/demo.sh
