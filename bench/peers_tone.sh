#!/usr/bin/env bash
# Times the tone and filter work of bench_tone/bench_convolve in ImageMagick and libvips on the
# same 12-megapixel 24-bit image, single-threaded, so the figures can be put side by side.
# Each peer figure is the best of three runs of the whole command (read + op + write) minus the
# best of three runs of the same command without the operation (read + write only), counted in
# processor time (user + system); our benchmarks' CPU column is the figure to compare with.
# Usage: bench/peers_tone.sh [build-dir]   (with a build dir, our two benchmarks run too)
set -euo pipefail

build=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1
IM=(convert -limit thread 1)

echo "Making a 4000x3000 test picture..."
convert -seed 1 -size 4000x3000 plasma: -depth 8 "$work/in.ppm"
"${IM[@]}" "$work/in.ppm" "$work/in.mpc"
vips copy "$work/in.ppm" "$work/in.v"

# Processor time (user + system) in ms of one command: robust when the machine is shared, and
# equal to the elapsed time for these single-threaded runs on an idle machine.
cpu_ms() {
  /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@" >/dev/null 2>&1
  awk '{ printf "%d", ($1 + $2) * 1000 }' "$work/time.txt"
}
best_ms() {
  local best=999999999 ms
  for _ in 1 2 3; do
    ms=$(cpu_ms "$@")
    ((ms < best)) && best=$ms
  done
  echo "$best"
}

im_base=$(best_ms "${IM[@]}" "$work/in.mpc" "$work/out.mpc")
vips_base=$(best_ms vips copy "$work/in.v" "$work/out.v")
printf '%-12s %10s %10s\n' operation "IM ms" "vips ms"
row() {
  local name=$1 imargs=$2 vipscmd=$3 a b
  # shellcheck disable=SC2086
  a=$(best_ms "${IM[@]}" "$work/in.mpc" $imargs "$work/out.mpc")
  if [ -n "$vipscmd" ]; then
    # shellcheck disable=SC2086
    b=$(best_ms vips $vipscmd)
    b=$((b - vips_base))
  else
    b=-
  fi
  printf '%-12s %10s %10s\n' "$name" $((a - im_base)) "$b"
}
V="$work/in.v"
O="$work/out.v"
row blur2 "-gaussian-blur 0x2" "gaussblur $V $O 2"
row gray "-grayscale Rec709Luma" "colourspace $V $O b-w"
row negative "-negate" "invert $V $O"
row gamma "-gamma 2.2" "gamma $V $O --exponent 2.2"
row brightness "-evaluate add 7.8%" "linear $V $O 1 20"
row contrast "-brightness-contrast 0x20" ""
row hsl "-modulate 105,110,108" ""
row sharpen "-unsharp 0x1" "sharpen $V $O"
row equalize "-equalize" "hist_equal $V $O"
row edges "-edge 1" "sobel $V $O"
# IM's -gaussian-blur is a full 2-D convolution: sigma 8 takes minutes, so it is left out.
printf '(baselines subtracted: IM read+write %s ms, vips copy %s ms)\n' "$im_base" "$vips_base"

if [ -n "$build" ]; then
  "$build/bench/bench_tone" --benchmark_min_time=0.5
  "$build/bench/bench_convolve"
fi
