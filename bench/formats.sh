#!/usr/bin/env bash
# qvhost's output formats: one BASE*16 Photo CD file (3072 x 2048, the
# sample of bench/host.sh) saved as RGB in every format qvhost has, each
# the same number of times in the same run. Prints the median wall time,
# the peak memory (maximum resident set) and the file's size.
#
#   bash bench/formats.sh [BUILD_DIR] [RUNS]   (default build/default, 7)
#   FILE=some.pcd bash bench/formats.sh        (an existing file instead)
#
# Given an older build, it measures what that build has (its PNG and TIFF),
# so that two builds can be compared on one machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${2:-7}
bin=$build/bin
source bench/common.sh
bench_start formats.sh "$bin/qvhost" "$bin/pcdtool" /usr/bin/convert /usr/bin/time

# row LABEL OUTPUT [OPTIONS...]: qvhost to OUTPUT; median time, peak memory, size.
row() {
  local label=$1 out=$2; shift 2
  measure run "$bin/qvhost" open "$file" --mode rgb --resolution 5 -o "$work/$out" -q "$@"
  if [ "$run_status" -ne 0 ]; then
    echo "$label: qvhost failed: $(head -c 200 "$work/run.err")"
    return
  fi
  awk -v l="$label" -v us="$run_us" -v kb="$run_kb" -v b="$(stat -c %s "$work/$out")" \
    'BEGIN { printf "%-24s %8.1f ms %7.1f MB peak %8.2f MB file\n", l, us / 1000, kb / 1024, b / 1048576 }'
}

echo "BASE*16 Photo CD file to RGB, median of $runs runs ($(nproc) CPUs), build $build"
echo "file: $file ($(stat -c %s "$file") bytes); image: 3072 x 2048 RGB = 18874368 bytes"
row "PNG" x.png
if "$bin/qvhost" --help | grep -q -- --compress; then
  row "TIFF, deflate (default)" x.tif
  row "TIFF, LZW" x.tif --compress lzw
  row "TIFF, uncompressed" x.tif --compress none
  row "JPEG, quality 92, 4:4:4" x.jpg
  row "JPEG, quality 92, 4:2:0" x.jpg --subsampling 420
else
  row "TIFF (uncompressed)" x.tif
fi
