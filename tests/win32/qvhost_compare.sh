#!/usr/bin/env bash
# qvhost_compare.sh WINE LINUX_BIN WINDOWS_BIN SCRATCH: qvhost.exe under Wine
# against the Linux qvhost over files made by the Linux pcdtool, one for
# each orientation, in every mode and at every resolution. The Linux
# qvhost writes PNM; qvhost.exe writes PNM, PNG, TIFF and BMP, whose
# decoded pixels (ImageMagick) must equal the Linux ones byte for byte;
# its JPEG must have the same size and come close. The two largest
# resolutions go through PNM and PNG only. Lab must be
# refused with a clear message and nothing left behind.
set -euo pipefail
wine=$1 linux=$2 windows=$3 scratch=$4
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch"

# A picture with edges and colours in every corner, so that a mirrored or
# turned image, or swapped planes, cannot match.
convert -size 192x128 gradient:navy-orange \( -size 192x128 pattern:checkerboard \) \
  -compose multiply -composite -fill red -draw "circle 40,40 60,50" \
  -fill green -draw "rectangle 120,20 170,100" picture.png
inputs=()
for rotation in 0 1 2 3; do
  "$linux/pcdtool" write picture.png "turn$rotation.pcd" --rotate "$rotation" >/dev/null
  inputs+=("turn$rotation.pcd")
done

# The size and a digest of the decoded pixels as raw RGB bytes.
pixels() { convert "$1" -depth 8 -print '%w x %h\n' rgb:- | md5sum; }

exact=0 close=0 jpegs=0 failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for mode in gray rgb; do
  for resolution in 1 2 3 4 5; do
    run=$mode-$resolution
    mkdir -p "linux-$run" "windows-$run"
    "$linux/qvhost" open "${inputs[@]}" --mode "$mode" --resolution "$resolution" \
      --format pnm -d "linux-$run" -q
    # The two largest in two formats: the rest are the same code on more rows.
    formats=(pnm png tiff bmp jpeg)
    [ "$resolution" -le 3 ] || formats=(pnm png)
    for format in "${formats[@]}"; do
      "$wine" "$windows/qvhost.exe" open "${inputs[@]}" --mode "$mode" \
        --resolution "$resolution" --format "$format" -d "windows-$run" -q
    done
    for input in "${inputs[@]}"; do
      stem=${input%.pcd}
      reference=$(ls "linux-$run/$stem".p?m)
      expected=$(pixels "$reference")
      for output in "windows-$run/$stem".{p?m,png,tif,bmp}; do
        [ -e "$output" ] || continue
        if [ "$(pixels "$output")" = "$expected" ]; then
          exact=$((exact + 1))
        else
          fail "$output: size or pixels differ from $reference"
        fi
      done
      [ "$resolution" -le 3 ] || continue
      size=$(identify -ping -format '%w x %h' "$reference")
      jpeg="windows-$run/$stem.jpg"
      if [ "$(identify -ping -format '%w x %h' "$jpeg")" = "$size" ]; then
        jpegs=$((jpegs + 1))
      else
        fail "$jpeg: not $size"
      fi
      psnr=$(compare -metric PSNR "$reference" "$jpeg" null: 2>&1 || true)
      if awk -v p="$psnr" 'BEGIN { exit !(p == "inf" || p + 0 >= 30) }'; then
        close=$((close + 1))
      else
        fail "$jpeg: PSNR $psnr dB against $reference"
      fi
    done
  done
done

# Lab: refused before any output is made, exit status 2.
mkdir lab
if "$wine" "$windows/qvhost.exe" open turn0.pcd --mode lab --resolution 3 -d lab 2>lab.err; then
  fail "Lab was saved"
else
  status=$?
  [ "$status" -eq 2 ] || fail "Lab: exit status $status, not 2"
fi
grep -q "Lab images cannot be saved by the Windows build" lab.err || fail "Lab: $(cat lab.err)"
[ -z "$(ls -A lab)" ] || fail "Lab left files: $(ls -A lab)"

echo "$exact images equal to the Linux qvhost's pixel for pixel (PNM, PNG, TIFF, BMP)," \
  "$close JPEG images within 30 dB, $jpegs of the right size"
[ "$failures" -eq 0 ]
