#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 60): the image
# decoder, starting from a few generated PNG and JPEG files, and the OneBot event reader,
# starting from the frames in fuzz/onebot_seeds. A crash, leak or hang fails the script and
# leaves the input that caused it in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 4

seeds="$build/seeds"
mkdir -p "$seeds" "$build/corpus" "$build/onebot_corpus"
"$build/make_seeds" "$seeds"
onebot_seeds=$(pwd)/fuzz/onebot_seeds

cd "$build"
# run TARGET LOG MAX_LEN CORPUS...
run() {
  local target=$1 log=$2 max_len=$3
  shift 3
  if ! "./$target" "$@" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz: $target FAILED; the input is in $build/ (crash-*, leak-*, timeout-*)" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log"
  echo "fuzz: $target ${seconds} s without a failure"
}
run image_decode_fuzz fuzz.log 65536 corpus seeds
run onebot_event_fuzz onebot_fuzz.log 16384 onebot_corpus "$onebot_seeds"
