#!/usr/bin/env bash
# qvhost's output formats: one BASE*16 Photo CD file (3072 x 2048, the
# plasma of bench/host.sh) saved as RGB in every format qvhost has, each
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
for tool in "$bin/qvhost" "$bin/pcdtool" /usr/bin/convert /usr/bin/time; do
  [ -x "$tool" ] || { echo "bench/formats.sh: $tool is missing (build first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvhost-formats-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
file=${FILE:-}
if [ -z "$file" ]; then
  /usr/bin/convert -seed 7 -size 3072x2048 plasma:fractal -blur 0x1 "$work/sample.png"
  "$bin/pcdtool" write "$work/sample.png" "$work/sample.pcd"
  file=$work/sample.pcd
fi

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# row LABEL OUTPUT [OPTIONS...]: qvhost to OUTPUT $runs times; the median
# time and peak memory, and the file's size.
row() {
  local label=$1 out=$2; shift 2
  local times=() mems=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    if ! /usr/bin/time -o "$work/time.txt" -f "%M" "$bin/qvhost" open "$file" --mode rgb \
      --resolution 5 -o "$work/$out" -q "$@" 2>"$work/err.txt"; then
      echo "$label: qvhost failed: $(head -c 200 "$work/err.txt")"
      return
    fi
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
    mems+=("$(tail -1 "$work/time.txt")")
  done
  awk -v l="$label" -v us="$(printf '%s\n' "${times[@]}" | median)" \
    -v kb="$(printf '%s\n' "${mems[@]}" | median)" -v b="$(stat -c %s "$work/$out")" \
    'BEGIN { printf "%-24s %8.1f ms %7.1f MB peak %8.2f MB file\n", l, us / 1000, kb / 1024, b / 1048576 }'
}

echo "BASE*16 Photo CD file to RGB, median of $runs runs ($(nproc) CPUs), build $build," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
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
