#!/usr/bin/env bash
# Times the geometric operations of bench_geometry in ImageMagick and libvips on a 4000 x 3000
# 24-bit image, one thread each, in the same run, and prints one table.
#
# usage: bench/peers_geometry.sh [path/to/bench_geometry]
#
# The peers run as command-line tools, so each one's time includes reading and writing its
# native fast format (ImageMagick .mpc, libvips .v); the time of a plain copy is measured too and
# subtracted. Times are CPU seconds (user + system): the machine may be shared, and CPU time is
# what one core spends regardless of how long the job waits. Each figure is the best of $REPEAT.
set -euo pipefail

BENCH=${1:-build/bench/bench_geometry}
REPEAT=${REPEAT:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

command -v convert >/dev/null || { echo "ImageMagick convert is missing"; exit 1; }
command -v vips >/dev/null || { echo "vips is missing"; exit 1; }
[ -x "$BENCH" ] || { echo "bench binary $BENCH not found"; exit 1; }

export VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1

echo "making the 4000x3000 source..." >&2
convert -size 4000x3000 gradient:red-blue \( -size 4000x3000 -seed 1 xc: +noise Random \
  -blur 0x2 \) -compose blend -define compose:args=50 -composite -depth 8 "$WORK/src.ppm"
convert "$WORK/src.ppm" "$WORK/src.mpc"
vips copy "$WORK/src.ppm" "$WORK/src.v"

# best CPU time in milliseconds of a command, over $REPEAT runs
cpu_ms() {
  local best=""
  for _ in $(seq "$REPEAT"); do
    local t
    /usr/bin/time -o "$WORK/time" -f "%U %S" "$@" >/dev/null 2>&1
    t=$(awk '{ printf "%d", ($1 + $2) * 1000 }' "$WORK/time")
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
im() { cpu_ms convert -limit thread 1 "$WORK/src.mpc" "$@" "$WORK/out.mpc"; }
vp() { local op=$1; shift; cpu_ms vips "$op" "$WORK/src.v" "$WORK/out.v" "$@"; }

echo "timing ours..." >&2
"$BENCH" --benchmark_format=csv --benchmark_repetitions="$REPEAT" \
  --benchmark_report_aggregates_only=true 2>/dev/null >"$WORK/ours.csv"
ours() {  # CPU ms of a benchmark: the minimum over repetitions when reported, else the mean
  awk -F, -v n="\"$1\"" -v mn="\"$1_min\"" -v me="\"$1_mean\"" '
    $1 == mn { best = $4 } $1 == me { mean = $4 } $1 == n { one = $4 }
    END { v = best != "" ? best : (mean != "" ? mean : one); printf "%d", v }' "$WORK/ours.csv"
}

echo "timing ImageMagick and libvips..." >&2
im_base=$(im)
vp_base=$(cpu_ms vips copy "$WORK/src.v" "$WORK/out.v")

row() {  # name ours im vips
  local o=$1 i=$2 v=$3 name=$4
  local ir="-" vr="-"
  [ "$i" != "-" ] && i=$((i > im_base ? i - im_base : 0)) && ir=$(awk -v a="$o" -v b="$i" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  [ "$v" != "-" ] && v=$((v > vp_base ? v - vp_base : 0)) && vr=$(awk -v a="$o" -v b="$v" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf "| %-28s | %8s | %8s | %8s | %9s | %9s |\n" "$name" "$o" "$i" "$v" "$ir" "$vr"
}

echo
echo "CPU milliseconds, 4000x3000 24-bit, one thread (peers: minus a plain copy:" \
  "ImageMagick ${im_base} ms, libvips ${vp_base} ms)"
printf "| %-28s | %8s | %8s | %8s | %9s | %9s |\n" operation ours IM vips "ours/IM" "ours/vips"
printf "|%s|%s|%s|%s|%s|%s|\n" "------------------------------" "----------" "----------" \
  "----------" "-----------" "-----------"
row "$(ours BM_Crop)" "$(im -crop 3000x2200+500+400 +repage)" \
  "$(vp crop 500 400 3000 2200)" "crop 3000x2200"
row "$(ours BM_FlipHorizontal)" "$(im -flop)" "$(vp flip horizontal)" "mirror (flop)"
row "$(ours BM_FlipVertical)" "$(im -flip)" "$(vp flip vertical)" "flip"
row "$(ours BM_Rotate90)" "$(im -rotate 270)" "$(vp rot d270)" "rotate 90"
row "$(ours BM_Rotate180)" "$(im -rotate 180)" "$(vp rot d180)" "rotate 180"
row "$(ours BM_Rotate30Shear)" "$(im -rotate -30)" "$(vp rotate 330)" "rotate 30 (shear / IM / vips)"
row "$(ours BM_Rotate30Bilinear)" "-" "$(vp rotate 330)" "rotate 30 bilinear"
row "$(ours BM_ResizeHalf/5)" "$(im -filter Lanczos -resize 2000x1500!)" \
  "$(vp resize 0.5 --kernel lanczos3)" "resize 50% Lanczos3"
row "$(ours BM_ResizeHalf/6)" "$(im -filter Mitchell -resize 2000x1500!)" \
  "$(vp resize 0.5 --kernel mitchell)" "resize 50% Mitchell"
row "$(ours BM_ResizeHalf/1)" "$(im -filter Triangle -resize 2000x1500!)" \
  "$(vp resize 0.5 --kernel linear)" "resize 50% triangle"
row "$(ours BM_ResizeDouble/5)" "$(im -filter Lanczos -resize 8000x6000!)" \
  "$(vp resize 2 --kernel lanczos3)" "resize 200% Lanczos3"
