#!/usr/bin/env bash
# The main job on synthetic data: a five-exposure raw bracket of a known scene
# is assembled by rawmerge (blend mode, luminance picture, no resize) and the
# result is tone-mapped by rangefit into a PNG.
#   scripts/demo.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)
work="$build/demo"
rm -rf "$work"
mkdir -p "$work"

shots=$("$build/synthbracket" "$work" 5)
# shellcheck disable=SC2086
set -- $shots

# rawmerge is run from the folder that holds bin/.
cd "$build"
# Positions: 1 unused, 2 working directory, 3-4 output size (0 0: none),
# 5-7 reference f-number, ISO and exposure time, 8 calibration factor,
# 9-11 unused, 12 output name, 13 merge mode, 14 threshold, 15 luminance
# picture, 16 full size, 17 count, then the exposures.
./rawmerge - "$work/" 0 0 8 100 0.015625 1 - - - demo.hdr True 0 True True "$#" "$@"

# Positions: 1-3 unused, 4 output, 5 input, 6 gamma, 7 average luminance,
# 8 white luminance, 9 key, 10 mode, 11 curve, 12 smoothing size, 13 strength,
# 14 "None": size from the header, 15 height (unused then).
./rangefit - - - "$work/demo.png" "$work/demo.hdr" 2.2 1 16 0.18 True True 2 30 None 0

echo "Radiance picture:  $work/demo.hdr"
echo "Luminance picture: $work/demo_raw.hdr"
echo "Tone-mapped:       $work/demo.png"
