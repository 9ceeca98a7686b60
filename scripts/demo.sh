#!/usr/bin/env bash
# The main job on synthetic data: a five-exposure raw bracket (1536 x 1024) of
# a known scene is assembled by rawmerge (best-exposure selection, luminance
# picture, full size, no resize), the result is tone-mapped by rangefit into a
# PNG, and the scene's known patches are measured in the Radiance picture.
#   scripts/demo.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: demo.sh BUILD_DIR}" && pwd)
work="$build/demo"
rm -rf "$work"
mkdir -p "$work"

# Reference exposure 1/64 s at f/8 and ISO 100. The calibration factor K puts
# the scene's unit radiance at 1 (cd/m2, as a luminance meter would have
# calibrated it): the synthetic camera reads relative radiance 1 at the
# reference exposure as 0.0008 of its white, and the tools' sample scale puts
# white at 65535/65280.
fnumber=8 iso=100 time=0.015625 K=1245.1362

# shot1.dng .. shot5.dng, 1/1024 s to 1/4 s, two stops apart.
"$build/synthbracket" "$work" 5 1536 1024 >/dev/null

# rawmerge is run from the folder that holds bin/.
cd "$build"
# Positions: 1 unused, 2 working directory, 3-4 output size (0 0: none),
# 5-7 reference f-number, ISO and exposure time, 8 calibration factor,
# 9-11 unused, 12 output name, 13 merge mode, 14 threshold, 15 luminance
# picture, 16 full size, 17 count, then the exposures.
./rawmerge - "$work/" 0 0 "$fnumber" "$iso" "$time" "$K" - - - demo.hdr False 0 True True 5 \
  shot1.dng shot2.dng shot3.dng shot4.dng shot5.dng

# Positions: 1-3 unused, 4 output, 5 input, 6 gamma, 7 average luminance,
# 8 white luminance, 9 key, 10 mode, 11 curve, 12 smoothing size, 13 strength,
# 14 "None": size from the header, 15 height (unused then).
./rangefit - - - "$work/demo.png" "$work/demo.hdr" 2.2 100 10000 0.18 True True 30 30 None 0

echo
echo "Radiance picture:  $work/demo.hdr"
echo "Luminance picture: $work/demo_raw.hdr"
echo "Tone-mapped:       $work/demo.png"
echo "Raw exposures:     $work/shot1.dng .. shot5.dng"
echo
echo "Known patches: luminance (cd/m2) of the scene and as measured in demo.hdr"
"$build/patchtable" "$work/demo.hdr" "$fnumber" "$iso" "$time" "$K"
