#!/usr/bin/env bash
# qvhost against ImageMagick and FFmpeg: one BASE*16 Photo CD file (3072 x
# 2048) to an RGB TIFF, each tool run the same number of times in the same
# run. Prints the median wall time, the peak memory (maximum resident set)
# and the ratios; the goals are qvhost at least 3x faster than the faster of
# the two others, and its peak memory at most twice the image's bytes.
#
#   bash bench/host.sh [BUILD_DIR] [RUNS]      (default build/default, 7)
#   FILE=some.pcd bash bench/host.sh           (an existing file instead)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${2:-7}
bin=$build/bin
source bench/common.sh
bench_start host.sh "$bin/qvhost" "$bin/pcdtool" /usr/bin/convert /usr/bin/ffmpeg /usr/bin/time
image_bytes=$((3072 * 2048 * 3))
# The others write uncompressed TIFF: so does qvhost here (its default is
# deflate; bench/formats.sh times each of its formats).
compress=""
if "$bin/qvhost" --help | grep -q -- --compress; then
  compress="--compress none"
fi

measure qvhost "$bin/qvhost" open "$file" --mode rgb --resolution base*16 -o "$work/qvhost.tif" -q $compress
measure magick /usr/bin/convert "$file[6]" "$work/magick.tif"
measure ffmpeg /usr/bin/ffmpeg -v error -y -i "$file" "$work/ffmpeg.tif"

calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
report() {
  local label=$1 name=$2 us=$3 kb=$4 status=$5 note=""
  [ "$status" -eq 0 ] || note="  (exit status $status: $(head -c 100 "$work/$name.err" | tr '\n' ' '))"
  printf '%-9s %9s ms %8s MB peak%s\n' "$label" "$(calc "$us / 1000")" "$(calc "$kb / 1024")" "$note"
}
echo "BASE*16 Photo CD file to RGB TIFF, median of $runs runs ($(nproc) CPUs)"
echo "file: $file ($(stat -c %s "$file") bytes); image: 3072 x 2048 RGB = $image_bytes bytes"
report qvhost qvhost "$qvhost_us" "$qvhost_kb" "$qvhost_status"
report convert magick "$magick_us" "$magick_kb" "$magick_status"
report ffmpeg ffmpeg "$ffmpeg_us" "$ffmpeg_kb" "$ffmpeg_status"
faster=$(( magick_us < ffmpeg_us ? magick_us : ffmpeg_us ))
echo "speed: $(calc "$magick_us / $qvhost_us")x ImageMagick, $(calc "$ffmpeg_us / $qvhost_us")x FFmpeg;" \
  "$(calc "$faster / $qvhost_us")x the faster of the two (goal >= 3)"
echo "memory: qvhost peak $(calc "$qvhost_kb * 1024 / $image_bytes")x the image bytes (goal <= 2)"
