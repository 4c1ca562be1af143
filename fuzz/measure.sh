#!/usr/bin/env bash
# measure.sh - the library fuzz target's speed and reach: runs per second of
# each worker over a timed run from the checked-in corpus, then the lines
# and branches of the decoder (platform/pcdlib/src with its headers,
# without the writer and the Windows source) that the resulting corpus covers, replayed through a
# coverage build.
#
#   fuzz/measure.sh [SECONDS [WORKERS]]     (default 300 s, 4 workers)
#
# Builds build/fuzz (the fuzz preset) and build/fuzz-cov (the same with
# clang's source-based coverage). The run's corpus and logs are left in
# build/fuzz-measure; the per-file report is build/fuzz-measure/report.txt.
set -euo pipefail
root=${ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
seconds=${1:-300}
workers=${2:-4}
cd "$root"
jobs=8

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target pcdlib_fuzz -j "$jobs" >/dev/null
cov_flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B build/fuzz-cov -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZUZ_BUILD_FUZZ=ON \
  -DZUZ_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="$cov_flags" -DCMAKE_CXX_FLAGS="$cov_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$cov_flags" >/dev/null
cmake --build build/fuzz-cov --target pcdlib_fuzz -j "$jobs" >/dev/null

out=$root/build/fuzz-measure
rm -rf "$out"
mkdir -p "$out/corpus"
cp fuzz/corpus/pcdlib/* "$out/corpus/"
# Each worker is its own process (-jobs): its log ends with its own counts.
# The workers' processor time too: on a shared machine runs per second of
# processor time say more than runs per second of the clock.
(cd "$out" && /usr/bin/time -f "%U %S" -o cpu.txt "$root/build/fuzz/bin/pcdlib_fuzz" \
  -jobs="$workers" -workers="$workers" -max_total_time="$seconds" -print_final_stats=1 \
  corpus >/dev/null 2>&1) || true
echo "runs per second per worker (${workers} workers, ${seconds} s):"
total=0
for log in "$out"/fuzz-*.log; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "  $(basename "$log"): ${runs:-?} runs, ${rate:-?} runs/s"
  total=$((total + ${runs:-0}))
done
awk -v runs="$total" 'END { printf "runs per processor second: %.0f (%d runs, %.0f s user+system)\n",
  runs / ($1 + $2), runs, $1 + $2 }' "$out/cpu.txt"
echo "corpus: $(ls "$out/corpus" | wc -l) inputs"

# Replay: -runs=0 executes every input of the corpus once and stops.
rm -f "$out"/*.profraw
LLVM_PROFILE_FILE="$out/replay-%p.profraw" build/fuzz-cov/bin/pcdlib_fuzz -runs=0 \
  "$out/corpus" >"$out/replay.log" 2>&1 || true
llvm-profdata merge -sparse "$out"/replay-*.profraw -o "$out/replay.profdata"
mapfile -t sources < <(ls "$root"/platform/pcdlib/src/*.cpp "$root"/platform/pcdlib/src/*.h |
  grep -v -e /writer -e _win32)
llvm-cov report build/fuzz-cov/bin/pcdlib_fuzz -instr-profile="$out/replay.profdata" \
  "${sources[@]}" >"$out/report.txt"
awk '/^TOTAL/ { printf "lines %s, branches %s (platform/pcdlib/src decoder)\n", $10, $13 }' \
  "$out/report.txt"
