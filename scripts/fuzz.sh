#!/usr/bin/env bash
# Builds the image decoder's fuzz target with clang and runs it for SECONDS (default 60),
# starting from a few generated PNG and JPEG files. A crash, leak or hang fails the script
# and leaves the input that caused it in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 4

seeds="$build/seeds"
corpus="$build/corpus"
mkdir -p "$seeds" "$corpus"
"$build/make_seeds" "$seeds"

cd "$build"
if ! ./image_decode_fuzz corpus seeds \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 >fuzz.log 2>&1; then
  tail -n 80 fuzz.log
  echo "fuzz: FAILED; the input is in $build/ (crash-*, leak-*, timeout-*)" >&2
  exit 1
fi
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' fuzz.log
echo "fuzz: ${seconds} s without a failure"
