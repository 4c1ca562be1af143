#!/usr/bin/env bash
# The main job: sets up the machine, builds, and opens a Photo CD image
# through the ZUZEZAVU module with qvhost.
#
#   bash scripts/run.sh                      a sample made with the writer
#   bash scripts/run.sh FILE.pcd             that file
#   bash scripts/run.sh FILE.pcd OPTIONS...  qvhost open FILE.pcd OPTIONS...
#
# Outputs go to build/run/ (or $QVHOST_RUN_DIR); the folder is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Packages: installed when run as root, otherwise the apt-get line is
# printed and the script stops.
bash scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default
bin=$root/build/default/bin
qvhost=$bin/qvhost

out=${QVHOST_RUN_DIR:-$root/build/run}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ $# -ge 1 ]; then
  file=$1
  shift
  [ -r "$file" ] || { echo "run.sh: cannot read $file" >&2; exit 1; }
else
  # A sample: a colourful picture in the stored (landscape) layout, written
  # as a Photo CD IMAGE PAC with all five resolutions, to be turned a
  # quarter turn counter-clockwise to be upright, with a copyright notice.
  echo "== making a sample Photo CD image with the writer"
  /usr/bin/convert -seed 12 -size 768x512 plasma:fractal -blur 0x1 \
    -fill white -draw "rectangle 48,48 240,150" \
    -fill '#202040' -draw "circle 540,300 610,370" "$out/sample-source.png"
  "$bin/pcdtool" write "$out/sample-source.png" "$out/sample.pcd" --rotate 1 --copyright RIGHTS01.TXT
  "$bin/pcdtool" info "$out/sample.pcd"
  file=$out/sample.pcd
fi

name=$(basename "${file%.*}")
echo "== qvhost open $file"
if [ $# -ge 1 ]; then
  "$qvhost" open "$file" -d "$out" "$@"
else
  "$qvhost" open "$file" --mode rgb --resolution base16 -o "$out/$name-rgb.tif"
  "$qvhost" open "$file" --mode rgb --resolution base -o "$out/$name-rgb.png"
  "$qvhost" open "$file" --mode lab --resolution base -o "$out/$name-lab.tif"
  "$qvhost" open "$file" --mode gray --resolution base-4 -o "$out/$name-gray.pgm"
  "$qvhost" preview "$file" -o "$out/$name-preview.png"
fi
echo "== outputs in $out"
ls -l "$out"
