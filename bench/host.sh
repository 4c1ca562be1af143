#!/usr/bin/env bash
# qvhost against FFmpeg and ImageMagick on BASE*16 Photo CD files (3072 x
# 2048), all in one run: every command is a whole process, the commands
# take turns run after run, and the table gives medians and ratios of the
# same run.
#
#  - Single files: qvhost to an uncompressed TIFF (RGB upright and rotated,
#    gray, Lab) against FFmpeg's decode to raw RGB
#      ffmpeg -v error -i F.pcd -f rawvideo -pix_fmt rgb24 -y out.raw
#    and ImageMagick's BASE*16 ('F.pcd[5]' in ImageMagick 6.9) to 8-bit
#    PPM. Goals: qvhost 10x FFmpeg upright, 8x rotated, 15x gray, 8x Lab;
#    peak memory (maximum resident set) at most the output image's bytes
#    upright, twice them rotated.
#    With --threads (a qvhost that has it) the RGB file is timed also
#    with one library thread; the process's baseline is `qvhost --help`.
#    CPU ms: processor time of the whole process, all its threads.
#  - A batch: 16 files with -j 1 and -j 8 into a folder of the work
#    directory's file system (ext4 here). Goal: -j 8 at least 6x faster.
#    With --threads, the batch runs with --threads 1 (one library thread per process)
#    and with the default. Every output is synced before it is renamed, so
#    the disk bounds the batch: the same bytes copied and synced by dd,
#    one file at a time and 8 at a time, give that bound.
#
#   bash bench/host.sh [BUILD_DIR] [RUNS]   (default build/default, 7)
#   BEFORE=DIR bash bench/host.sh           also times DIR's qvhost (DIR/bin/qvhost
#                                           or DIR/qvhost) in the same runs
#   BATCH_RUNS=N                            runs of the batch (default 3)
#   TMPDIR=/some/ext4/folder                where the files and outputs go
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${2:-7}
batch_runs=${BATCH_RUNS:-3}
bin=$build/bin
qvhost_of() { if [ -x "$1/bin/qvhost" ]; then echo "$1/bin/qvhost"; else echo "$1/qvhost"; fi; }
after=$(qvhost_of "$build")
before=${BEFORE:+$(qvhost_of "$BEFORE")}
for tool in "$after" ${before:+"$before"} "$bin/pcdtool" /usr/bin/convert /usr/bin/ffmpeg /usr/bin/cc; do
  [ -x "$tool" ] || { echo "bench/host.sh: $tool is missing (build first: cmake --build --preset default)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qvhost-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
runstat=$work/runstat
cc -O2 -o "$runstat" bench/runstat.c
mkdir -p "$work/out" "$work/batch/in"

# Pictures with detail everywhere, so the residual planes are not empty: a
# plasma, the same with Gaussian noise, and the plasma turned a quarter.
/usr/bin/convert -seed 7 -size 3072x2048 plasma:fractal -blur 0x1 "$work/plasma.png"
/usr/bin/convert "$work/plasma.png" -seed 7 -attenuate 0.5 +noise Gaussian "$work/noisy.png"
"$bin/pcdtool" write "$work/plasma.png" "$work/plasma.pcd"
"$bin/pcdtool" write "$work/noisy.png" "$work/noisy.pcd"
"$bin/pcdtool" write "$work/plasma.png" "$work/turned.pcd" --rotate 1
for i in $(seq -w 1 16); do cp "$work/plasma.pcd" "$work/batch/in/f$i.pcd"; done
rgb_bytes=$((3072 * 2048 * 3))
gray_bytes=$((3072 * 2048))

# once NAME COMMAND...: one run; appends its wall time (us), peak memory
# (KB) and CPU time (us) to NAME's lists and remembers a failure. The
# figures are runstat's (bench/runstat.c): from its fork to the command's
# exit, with nothing of the shell's in between.
once() {
  local name=$1; shift
  local wall kb cpu status
  "$runstat" -o "$work/run.txt" "$@" >/dev/null 2>"$work/$name.err" || true
  read -r wall kb cpu status <"$work/run.txt"
  echo "$wall" >>"$work/$name.us"
  echo "$kb" >>"$work/$name.kb"
  echo "$cpu" >>"$work/$name.cpu"
  [ "$status" -eq 0 ] || echo "$status" >"$work/$name.status"
}
median() { sort -n "$work/$1" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }

# Uncompressed TIFF, as the others write: qvhost's own default is deflate
# (bench/formats.sh times each of its formats); older builds know no
# --compress.
uncompressed() { if "$1" --help | grep -q -- --compress; then echo --compress none; fi; }

# --threads N for a qvhost that has it (shared with -j), nothing otherwise.
threads() { if "$1" --help | grep -q -- --threads; then echo --threads "$2"; fi; }
has_threads() { [ -n "$(threads "$1" 1)" ]; }

# The qvhost cases: NAME FILE MODE [THREADS]; a case with THREADS runs only
# on a qvhost that has --threads. Each case remembers its options in a
# folder of its own, as a batch in one mode does: qvhost rewrites and syncs
# the remembered options only when they change (about 2 ms on this disk),
# which cases taking turns in one folder would pay on every run.
cases=("rgb plasma rgb" "noisy noisy rgb" "turned turned rgb" "gray plasma gray" "lab plasma lab"
  "rgb-t1 plasma rgb 1" "gray-t1 plasma gray 1")
qvhost_once() {
  local who=$1 exe=$2 name file mode count
  for c in "${cases[@]}"; do
    read -r name file mode count <<<"$c"
    [ -z "$count" ] || has_threads "$exe" || continue
    XDG_CONFIG_HOME=$work/config/$who-$name \
      once "$who-$name" "$exe" open "$work/$file.pcd" --mode "$mode" --resolution base*16 \
      -o "$work/out/$who-$name.tif" -q $(uncompressed "$exe") ${count:+--threads "$count"}
  done
  once "$who-baseline" "$exe" --help
}
for _ in $(seq "$runs"); do
  qvhost_once after "$after"
  [ -z "$before" ] || qvhost_once before "$before"
  for file in plasma noisy turned; do
    once "ffmpeg-$file" /usr/bin/ffmpeg -v error -i "$work/$file.pcd" -f rawvideo -pix_fmt rgb24 \
      -y "$work/out/ffmpeg-$file.raw"
  done
  once magick /usr/bin/convert "$work/plasma.pcd[5]" -depth 8 "$work/out/magick.ppm"
  # The process after ImageMagick's 240 MB pays for the kernel taking that
  # memory back; an untimed run takes that cost, so that the next round's
  # first case is timed like the others.
  "$after" open "$work/plasma.pcd" --mode rgb --resolution base*16 -o "$work/out/settle.tif" -q \
    >/dev/null 2>&1 || true
done

note() { [ ! -f "$work/$1.status" ] || echo "  (exit status $(cat "$work/$1.status"): $(head -c 60 "$work/$1.err" | tr '\n' ' '))"; }
echo "BASE*16 Photo CD files, 3072 x 2048; median of $runs interleaved runs; $(nproc) CPUs," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %9s %9s %9s %6s %8s  %s\n' "qvhost to TIFF" "ms" "CPU ms" "peak MB" "xbytes" "xFFmpeg" "goal"
row() {
  local who=$1 name=$2 file=$3 bytes=$4 goal=$5 memgoal=$6
  local us kb ff
  [ -f "$work/$who-$name.us" ] || return 0
  us=$(median "$who-$name.us"); kb=$(median "$who-$name.kb"); ff=$(median "ffmpeg-$file.us")
  printf '%-22s %9s %9s %9s %6s %8s  >= %s, memory <= %s%s\n' "$who $name" "$(calc "$us / 1000")" \
    "$(calc "$(median "$who-$name.cpu") / 1000")" "$(calc "$kb / 1024")" "$(calc "$kb * 1024 / $bytes")" "$(calc "$ff / $us")" "$goal" "$memgoal" \
    "$(note "$who-$name")"
}
for who in ${before:+before} after; do
  row "$who" rgb plasma "$rgb_bytes" 10 1
  row "$who" noisy noisy "$rgb_bytes" 10 1
  row "$who" turned turned "$rgb_bytes" 8 2
  row "$who" gray plasma "$gray_bytes" 15 1
  row "$who" lab plasma "$rgb_bytes" 8 1
  row "$who" rgb-t1 plasma "$rgb_bytes" 10 1
  row "$who" gray-t1 plasma "$gray_bytes" 15 1
  # What the process holds before any image: the program and its libraries.
  printf '%-22s %9s %9s %9s %6s  (of the gray image; every peak above includes it)\n' \
    "$who baseline --help" "$(calc "$(median "$who-baseline.us") / 1000")" \
    "$(calc "$(median "$who-baseline.cpu") / 1000")" \
    "$(calc "$(median "$who-baseline.kb") / 1024")" \
    "$(calc "$(median "$who-baseline.kb") * 1024 / $gray_bytes")"
done
for file in plasma noisy turned; do
  printf '%-22s %9s %9s %9s\n' "FFmpeg $file" "$(calc "$(median "ffmpeg-$file.us") / 1000")" \
    "$(calc "$(median "ffmpeg-$file.cpu") / 1000")" "$(calc "$(median "ffmpeg-$file.kb") / 1024")"
done
magick_us=$(median magick.us)
printf '%-22s %9s %9s %9s  qvhost after %sx faster (plasma RGB)%s\n' "ImageMagick [5] plasma" \
  "$(calc "$magick_us / 1000")" "$(calc "$(median magick.cpu) / 1000")" \
  "$(calc "$(median magick.kb) / 1024")" \
  "$(calc "$magick_us / $(median after-rgb.us)")" "$(note magick)"

# The batch: -j 1 and -j 8 in turns, each into an empty folder; NAME
# THREADS (empty: as the qvhost does by default).
batch_once() {
  local who=$1 exe=$2 count=${3:-} jobs
  for jobs in 1 8; do
    rm -rf "$work/batch/out"
    mkdir "$work/batch/out"
    once "$who-j$jobs" "$exe" open "$work/batch/in/"*.pcd --mode rgb --resolution base*16 \
      -d "$work/batch/out" -q -j "$jobs" $(uncompressed "$exe") \
      ${count:+$(threads "$exe" "$count")}
  done
}
# The disk's part: the bytes of the batch's outputs written and synced
# by dd, 1 and 8 files at a time.
disk_once() {
  local jobs
  for jobs in 1 8; do
    rm -rf "$work/batch/out"
    mkdir "$work/batch/out"
    once "disk-j$jobs" bash -c 'seq -w 1 16 | xargs -P "$1" -I{} dd if="$2" \
      of="$3/f{}.tif" bs=1M conv=fsync status=none' _ "$jobs" "$work/out/after-rgb.tif" \
      "$work/batch/out"
  done
}
for _ in $(seq "$batch_runs"); do
  batch_once after "$after" 1
  [ -z "$before" ] || batch_once before "$before" 1
  [ -z "$before" ] || ! has_threads "$before" || batch_once before-threads "$before"
  ! has_threads "$after" || batch_once after-threads "$after"
  disk_once
done
echo
echo "16 files, RGB BASE*16 to TIFF on $(df --output=fstype "$work/batch" | tail -1); median of $batch_runs runs;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-13s %9s %9s %9s %9s %7s  %s\n' "" "-j 1 ms" "CPU ms" "-j 8 ms" "CPU ms" "speedup" "goal"
whos="${before:+before} after"
[ -z "$before" ] || ! has_threads "$before" || whos="$whos before-threads"
! has_threads "$after" || whos="$whos after-threads"
for who in $whos disk; do
  one=$(median "$who-j1.us"); eight=$(median "$who-j8.us")
  goal=">= 6"
  [ "$who" != disk ] || goal="(dd: the outputs' bytes, synced; the disk's bound)"
  printf '%-13s %9s %9s %9s %9s %7s  %s%s%s\n' "$who" "$(calc "$one / 1000")" \
    "$(calc "$(median "$who-j1.cpu") / 1000")" "$(calc "$eight / 1000")" \
    "$(calc "$(median "$who-j8.cpu") / 1000")" "$(calc "$one / $eight")" "$goal" \
    "$(note "$who-j1")" "$(note "$who-j8")"
done
