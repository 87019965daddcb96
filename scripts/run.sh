#!/usr/bin/env bash
# The program's main job from the command line: draws the sample images and runs the batch tool
# over them, writing the results into ./out.
set -euo pipefail
BUILD_DIR=${1:-build/release}
cd "$(dirname "$0")/.."
SAMPLES=samples/generated
OUT=out
"$BUILD_DIR/tools/quillmere-samples" "$SAMPLES"
mkdir -p "$OUT"
for format in PNG JPG BMP; do
  echo
  echo "quillmere-batch -o $OUT -f $format $SAMPLES/*"
  "$BUILD_DIR/src/cli/quillmere-batch" -o "$OUT" -f "$format" "$SAMPLES"/*
done
echo
echo "Results in $OUT/:"
ls -l "$OUT"
