#!/usr/bin/env bash
# The program's main job from the command line: draws a few sample images and runs the batch
# tool over them with a small preset, writing the results into ./out.
set -euo pipefail
BUILD_DIR=${1:-build/release}
BIN="$BUILD_DIR/src/cli/quillmere-batch"
if [[ ! -x "$BIN" ]]; then
  echo "run.sh: $BIN is not built (make build)" >&2
  exit 1
fi
if ! command -v convert >/dev/null; then
  echo "run.sh: the sample images are drawn with ImageMagick's convert; please install imagemagick" >&2
  exit 1
fi

WORK="$BUILD_DIR/run-data"
rm -rf "$WORK"
mkdir -p "$WORK/data/Filters" "$WORK/samples" out
convert -seed 1 -size 1200x800 plasma: "$WORK/samples/plasma.jpg"
convert -size 800x600 gradient:navy-orange "$WORK/samples/gradient.png"
convert -size 640x480 pattern:checkerboard -fill red -draw "circle 320,240 320,120" \
  "$WORK/samples/circle.bmp"

# A data folder of its own, so the user's settings stay as they are: resize to 600 pixels wide
# (Lanczos3), sharpen, and turn right; the unticked entries are left alone.
printf '%s\r\n' '[Config]' 'FilterCount=4' \
  'FilterName0=Resize*' 'Filter0=1' 'FilterName1=Gray' 'Filter1=0' \
  'FilterName2=Sharpen*' 'Filter2=1' 'FilterName3=Turn Right' 'Filter3=1' \
  'resizeWidth=600' 'resizeHeight=-1' 'resample=5' 'Gamma=10' 'Sharpen1=10' 'Sharpen2=4' \
  >"$WORK/data/Filters/Default.Config"

"$BIN" --data-dir "$WORK/data" -o out -f JPG --overwrite overwrite "$WORK/samples"
echo "Results in ./out"
