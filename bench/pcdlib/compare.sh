#!/usr/bin/env bash
# Times a full BASE*16 read of one Photo CD file by this library (in
# process: pcdlib_bench; as a program: pcdtool decode), by FFmpeg's photocd
# decoder and by ImageMagick, each to raw pixels, best of N runs, on one
# core, and prints the ratios.
#
#   bench/pcdlib/compare.sh [BUILD_DIR] [FILE.pcd]
#
# Without FILE.pcd a photograph-like test image is made with ImageMagick and
# written with pcdtool.
set -euo pipefail
build=${1:-build/default}
file=${2:-}
runs=${RUNS:-5}
bin="$build/bin"
[ -x "$bin/pcdtool" ] && [ -x "$bin/pcdlib_bench" ] || {
    echo "compare.sh: build pcdtool and pcdlib_bench in $build first" >&2
    exit 1
}
im=/usr/bin/convert  # real ImageMagick (/usr/local/bin/convert is not it)
work=$(mktemp -d /tmp/pcdlib_compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ -z "$file" ]; then
    "$im" -size 3072x2048 plasma:fractal -seed 7 -blur 0x2 -attenuate 0.3 +noise Gaussian \
        "$work/photo.png"
    "$bin/pcdtool" write "$work/photo.png" "$work/photo.pcd"
    rm -f "$work/photo.png"
    file="$work/photo.pcd"
fi
echo "file: $file ($(stat -c %s "$file") bytes)"

# Best wall time in milliseconds of a command run $runs times on core 0.
best_ms() {
    local best=
    for _ in $(seq "$runs"); do
        local t0 t1
        t0=$(date +%s%N)
        taskset -c 0 "$@" >/dev/null 2>&1 || true
        t1=$(date +%s%N)
        local ms=$(( (t1 - t0) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

# In process: the benchmark's real time per read, per colour code.
csv=$(PCD_BENCH_FILE="$file" taskset -c 0 "$bin/pcdlib_bench" --benchmark_filter='ReadBase16/' \
    --benchmark_format=csv 2>/dev/null | grep '^"ReadBase16/')
lib_ms() { echo "$csv" | grep "^\"ReadBase16/$1/" | cut -d, -f3 | awk '{printf "%.1f", $1}'; }
gray=$(lib_ms 0); ycc=$(lib_ms 1); rgb=$(lib_ms 2)

tool=$(best_ms "$bin/pcdtool" decode "$file" "$work/out.raw" --res 5 --color rgb)
ff_rgb=$(best_ms ffmpeg -v error -y -i "$file" -f rawvideo -pix_fmt rgb24 "$work/ff.raw")
ff_yuv=$(best_ms ffmpeg -v error -y -i "$file" -f rawvideo -pix_fmt yuv420p "$work/ff.raw")
im_rgb=$(best_ms "$im" "$file[5]" -depth 8 "rgb:$work/im.raw")
im_status=ok
"$im" "$file[5]" -depth 8 "rgb:$work/im.raw" >/dev/null 2>&1 || im_status="reports an error"
rm -f "$work"/*.raw

faster=$ff_yuv
for t in $ff_rgb $im_rgb; do [ "$t" -lt "$faster" ] && faster=$t; done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1fx", a / b }'; }

printf '\n%-44s %8s\n' "BASE*16 read to raw pixels, one core" "ms"
printf '%-44s %8s\n' "this library, in process, gray" "$gray"
printf '%-44s %8s\n' "this library, in process, raw YCC" "$ycc"
printf '%-44s %8s\n' "this library, in process, RGB" "$rgb"
printf '%-44s %8s\n' "pcdtool decode (program), RGB" "$tool"
printf '%-44s %8s\n' "ffmpeg, rgb24" "$ff_rgb"
printf '%-44s %8s\n' "ffmpeg, yuv420p (its native output)" "$ff_yuv"
printf '%-44s %8s  (%s)\n' "ImageMagick convert FILE[5], rgb" "$im_rgb" "$im_status"
echo
echo "faster of FFmpeg and ImageMagick: $faster ms"
echo "ratio, in-process RGB read:   $(ratio "$faster" "$rgb")"
echo "ratio, in-process gray read:  $(ratio "$faster" "$gray")"
echo "ratio, pcdtool program (RGB): $(ratio "$faster" "$tool")"
