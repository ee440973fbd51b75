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
cmake --build "$build" -j "$(nproc)"

seeds="$build/seeds"
mkdir -p "$seeds" "$build/corpus" "$build/onebot_corpus"
"$build/make_seeds" "$seeds"
onebot_seeds=$(pwd)/fuzz/onebot_seeds

cd "$build"
# start TARGET LOG MAX_LEN CORPUS...: runs the target in the background. Each fuzzer uses one
# core, so the two run side by side, each for the whole time.
start() {
  local target=$1 log=$2 max_len=$3
  shift 3
  "./$target" "$@" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 >"$log" 2>&1 &
}
# finish PID TARGET LOG: waits for the target started as PID and says how it went.
finish() {
  local pid=$1 target=$2 log=$3
  if ! wait "$pid"; then
    tail -n 80 "$log"
    echo "fuzz: $target FAILED; the input is in $build/ (crash-*, leak-*, timeout-*)" >&2
    return 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log"
  echo "fuzz: $target ${seconds} s without a failure"
}
start image_decode_fuzz fuzz.log 65536 corpus seeds
image_pid=$!
start onebot_event_fuzz onebot_fuzz.log 16384 onebot_corpus "$onebot_seeds"
onebot_pid=$!
failed=0
finish "$image_pid" image_decode_fuzz fuzz.log || failed=1
finish "$onebot_pid" onebot_event_fuzz onebot_fuzz.log || failed=1
exit "$failed"
