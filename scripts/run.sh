#!/usr/bin/env bash
# The program's main job from the command line: draws the sample images and runs the batch tool
# over them, writing the results into ./out.
set -euo pipefail
BUILD_DIR=${1:-build/release}
echo "The command-line batch tool is not built yet."
