#!/usr/bin/env bash
# Compares `quillmere-batch -f JPG` (read JPEG, write JPEG at the default quality 80) with
# `djpeg | cjpeg -quality 80` over the same photo-like files, and prints the overhead.
# Usage: bench/batch_vs_djpeg.sh [BUILD_DIR]   (environment: COUNT=3 SIZE=4000x3000 ROUNDS=3)
# The pictures are drawn at run time with ImageMagick and never kept.
set -euo pipefail
BUILD_DIR=${1:-build/release}
COUNT=${COUNT:-3}
SIZE=${SIZE:-4000x3000}
ROUNDS=${ROUNDS:-3}
TOOL="$BUILD_DIR/src/cli/quillmere-batch"
for cmd in convert djpeg cjpeg; do
  command -v "$cmd" > /dev/null || { echo "$cmd is needed" >&2; exit 1; }
done
[ -x "$TOOL" ] || { echo "build $TOOL first (make build)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in" "$WORK/ours" "$WORK/theirs"
echo "Drawing $COUNT photo-like pictures of $SIZE ..."
for i in $(seq 1 "$COUNT"); do
  convert -seed "$i" -size "$SIZE" plasma:fractal -blur 0x1 -quality 92 "$WORK/in/photo$i.jpg"
done

now() { date +%s.%N; }
best_ours=""
best_theirs=""
for r in $(seq 1 "$ROUNDS"); do
  t0=$(now)
  "$TOOL" -o "$WORK/ours" -f JPG "$WORK"/in/*.jpg > /dev/null
  t1=$(now)
  for f in "$WORK"/in/*.jpg; do
    djpeg "$f" | cjpeg -quality 80 > "$WORK/theirs/$(basename "$f")"
  done
  t2=$(now)
  ours=$(echo "$t1 - $t0" | bc -l)
  theirs=$(echo "$t2 - $t1" | bc -l)
  printf 'round %d: quillmere-batch %.3f s, djpeg | cjpeg %.3f s\n' "$r" "$ours" "$theirs"
  if [ -z "$best_ours" ] || (( $(echo "$ours < $best_ours" | bc -l) )); then best_ours=$ours; fi
  if [ -z "$best_theirs" ] || (( $(echo "$theirs < $best_theirs" | bc -l) )); then best_theirs=$theirs; fi
done
overhead=$(echo "($best_ours / $best_theirs - 1) * 100" | bc -l)
printf 'best of %d: quillmere-batch %.3f s, djpeg | cjpeg %.3f s, overhead %.1f %%\n' \
  "$ROUNDS" "$best_ours" "$best_theirs" "$overhead"
printf 'output sizes: ours %s bytes, theirs %s bytes\n' \
  "$(cat "$WORK"/ours/* | wc -c)" "$(cat "$WORK"/theirs/* | wc -c)"
