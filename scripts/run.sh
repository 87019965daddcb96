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
SAMPLES_BIN="$BUILD_DIR/tools/quillmere-samples"
WORK="$BUILD_DIR/run-data"
rm -rf "$WORK"
mkdir -p "$WORK/data/Filters" out
# The sample pictures are drawn by the project's own generator, with its own writers.
"$SAMPLES_BIN" "$WORK/samples"

# A data folder of its own, so the user's settings stay as they are: resize to 600 pixels wide
# (Lanczos3), sharpen, turn right and a text watermark at the bottom right; the unticked entry
# is left alone.
printf '%s\r\n' \
  '[Position]' 'Position=8' 'Single=1' 'X=10' 'Y=10' \
  '[Text]' 'Enabled=1' 'Text=Tarnwick Quillmere' 'FontName=0' 'FontSize=14' 'FontStyle=1' \
  'FontAlign=3' 'FontColor=16777215' 'Opacity=90' \
  '[Config]' 'FilterCount=5' \
  'FilterName0=Resize*' 'Filter0=1' 'FilterName1=Gray' 'Filter1=0' \
  'FilterName2=Sharpen*' 'Filter2=1' 'FilterName3=Turn Right' 'Filter3=1' \
  'FilterName4=Watermark*' 'Filter4=1' \
  'resizeWidth=600' 'resizeHeight=-1' 'resample=5' 'Gamma=10' 'Sharpen1=10' 'Sharpen2=4' \
  >"$WORK/data/Filters/Default.Config"

"$BIN" --data-dir "$WORK/data" -o out -f JPG --overwrite overwrite "$WORK/samples"
echo "Results in ./out"
