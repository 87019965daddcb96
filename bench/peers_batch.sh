#!/usr/bin/env bash
# Times a batch of photographs through quillmere-batch against the same work in ImageMagick and
# libvips: resize to 1920 wide with Lanczos3, sharpen (unsharp against a 3x3 mean, factor 1), a
# white text watermark at the bottom right, JPEG quality 80. The photographs are drawn at run
# time and removed afterwards.
#
#   bash bench/peers_batch.sh [BUILD_DIR] [COUNT] [SIZE]
#   bash bench/peers_batch.sh build/release 6 4000x3000
set -euo pipefail
BUILD_DIR=${1:-build/release}
COUNT=${2:-6}
SIZE=${3:-4000x3000}
BIN="$BUILD_DIR/src/cli/quillmere-batch"
[[ -x "$BIN" ]] || { echo "peers_batch.sh: build $BIN first" >&2; exit 1; }
command -v convert >/dev/null || { echo "peers_batch.sh: ImageMagick is needed" >&2; exit 1; }
HAVE_VIPS=0
command -v vips >/dev/null && HAVE_VIPS=1

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qm-peers.XXXXXX")
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$WORK"' EXIT
mkdir -p "$WORK/src" "$WORK/data/Filters" "$WORK/out-qm" "$WORK/out-im" "$WORK/out-vips"

echo "Drawing $COUNT photo-like images of $SIZE ..."
for i in $(seq 1 "$COUNT"); do
  convert -seed "$i" -size "$SIZE" plasma: -blur 0x1 -quality 92 "$WORK/src/photo$i.jpg"
done

TEXT="(c) Tarnwick"
# The preset: Resize* (1920 wide, height in proportion, Lanczos3), Sharpen* (factor 1.0 over a
# 3-pixel window), Watermark* (text only, one copy anchored bottom right, right-aligned).
printf '%s\r\n' \
  '[Position]' 'Position=8' 'Single=1' 'X=0' 'Y=0' \
  '[Text]' 'Enabled=1' "Text=$TEXT" 'FontName=0' 'FontSize=28' 'FontStyle=1' 'FontAlign=3' \
  'FontColor=16777215' 'Opacity=100' \
  '[Image]' 'Enabled=0' 'Size=100' 'Opacity=100' \
  '[Frame]' 'Enabled=0' 'BorderSize=0' 'Opacity=0' \
  '[Config]' 'FilterCount=3' \
  'FilterName0=Resize*' 'Filter0=1' 'FilterName1=Sharpen*' 'Filter1=1' \
  'FilterName2=Watermark*' 'Filter2=1' \
  'resizeWidth=1920' 'resizeHeight=-1' 'resample=5' 'Gamma=10' 'Gamma1=1' 'Gamma2=1' 'Gamma3=1' \
  'Sharpen1=10' 'Sharpen2=3' >"$WORK/data/Filters/Default.Config"

SHARPEN_KERNEL='3x3: -0.1111,-0.1111,-0.1111 -0.1111,1.8889,-0.1111 -0.1111,-0.1111,-0.1111'
printf '3 3 9 0\n-1 -1 -1\n-1 17 -1\n-1 -1 -1\n' >"$WORK/sharpen.mat"

now() { date +%s.%N; }
declare -A SECONDS_OF
timeit() {  # name command...
  local name=$1; shift
  local t0; t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "$name failed" >&2; SECONDS_OF[$name]=failed; return; }
  SECONDS_OF[$name]=$(echo "$(now) - $t0" | bc -l)
}

run_qm() {
  rm -f "$WORK"/out-qm/*
  QT_QPA_PLATFORM=offscreen "$BIN" --data-dir "$WORK/data" -o "$WORK/out-qm" -f JPG \
    --keep-names --overwrite overwrite "$WORK/src"
}
run_im() {
  for f in "$WORK"/src/*.jpg; do
    convert "$f" -filter Lanczos -resize 1920x -morphology Convolve "$SHARPEN_KERNEL" \
      -gravity SouthEast -font DejaVu-Sans-Bold -pointsize 37 -fill white \
      -annotate +20+20 "$TEXT" -quality 80 "$WORK/out-im/$(basename "$f")"
  done
}
run_vips() {
  local first w h sw sh
  first=$(ls "$WORK"/src/*.jpg | head -1)
  sw=$(vipsheader -f width "$first")
  sh=$(vipsheader -f height "$first")
  w=1920
  h=$(( (sh * 1920 + sw / 2) / sw ))
  # The text mask is drawn once and placed bottom right; each photo is then resized,
  # sharpened and blended with white through the mask.
  vips text "$WORK/t.v" "$TEXT" --font "DejaVu Sans Bold 28" --dpi 96
  local tw th
  tw=$(vipsheader -f width "$WORK/t.v")
  th=$(vipsheader -f height "$WORK/t.v")
  vips embed "$WORK/t.v" "$WORK/mask.v" $((w - tw - 20)) $((h - th - 20)) "$w" "$h"
  vips black "$WORK/b.v" "$w" "$h" --bands 3
  vips linear "$WORK/b.v" "$WORK/white.v" 1 255 --uchar
  for f in "$WORK"/src/*.jpg; do
    local scale; scale=$(echo "1920 / $(vipsheader -f width "$f")" | bc -l)
    vips resize "$f" "$WORK/r.v" "$scale" --kernel lanczos3
    vips conv "$WORK/r.v" "$WORK/s.v" "$WORK/sharpen.mat" --precision integer
    vips cast "$WORK/s.v" "$WORK/s8.v" uchar
    vips ifthenelse "$WORK/mask.v" "$WORK/white.v" "$WORK/s8.v" --blend \
      "$WORK/out-vips/$(basename "$f")[Q=80]"
  done
}

echo "Timing (each once; the machine may be shared, so repeat for stable figures) ..."
timeit "quillmere-batch (1 thread)" run_qm
MAGICK_THREAD_LIMIT=1 timeit "ImageMagick convert, 1 thread" run_im
timeit "ImageMagick convert, default threads" run_im
if [[ $HAVE_VIPS == 1 ]]; then
  VIPS_CONCURRENCY=1 timeit "libvips CLI, 1 thread" run_vips
  timeit "libvips CLI, default threads" run_vips
fi

echo
echo "$COUNT images of $SIZE, $(nproc) cores"
printf '| %-38s | %9s | %9s |\n' "tool" "total s" "s/image"
printf '|%s|%s|%s|\n' "----------------------------------------" "-----------" "-----------"
for name in "quillmere-batch (1 thread)" "ImageMagick convert, 1 thread" \
  "ImageMagick convert, default threads" "libvips CLI, 1 thread" "libvips CLI, default threads"; do
  [[ -n "${SECONDS_OF[$name]:-}" ]] || continue
  if [[ "${SECONDS_OF[$name]}" == failed ]]; then
    printf '| %-38s | %9s | %9s |\n' "$name" failed -
  else
    printf '| %-38s | %9.2f | %9.2f |\n' "$name" "${SECONDS_OF[$name]}" \
      "$(echo "${SECONDS_OF[$name]} / $COUNT" | bc -l)"
  fi
done
echo
echo "Outputs (first image):"
for d in out-qm out-im out-vips; do
  f=$(ls "$WORK/$d"/*.jpg 2>/dev/null | head -1) || true
  if [[ -n "$f" ]]; then echo "  $d: $(identify -format '%wx%h %m %b' "$f")"; fi
done
