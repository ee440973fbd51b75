#!/usr/bin/env bash
# Installs the dependencies, builds the program and the simulator (nothing else: no tests,
# no benchmarks), and runs the bot against the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target tarnwick tarnwick-sim
exec bash scripts/demo.sh
