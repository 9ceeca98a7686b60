#!/usr/bin/env bash
# Sets up a Debian machine for the Kerlo HDR tools and builds them.
#   scripts/setup.sh test   install what is missing, build, run every test
#                           (a normal build and a sanitizer build)
#   scripts/setup.sh demo   install what is missing, build, assemble a synthetic
#                           bracketed raw series into a Radiance picture and
#                           tone-map it
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-test}
jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -gt 8 ] && jobs=8

packages=(g++ make cmake libgtest-dev libbenchmark-dev libopencv-dev libgif-dev dcraw libraw-bin)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup.sh: missing packages: ${missing[*]}; as root run: apt-get update && apt-get install ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# ctest lists skipped tests without their reason; print it from the test log.
run_tests() {  # run_tests DIR [environment assignments...]
  local dir=$1
  shift
  (cd "$dir" && env "$@" ctest --output-on-failure -j "$jobs")
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
       / Skipped$/ { getline reason; print "skipped: " name ": " reason }' \
    "$dir/Testing/Temporary/LastTest.log"
}

install_missing

case "$mode" in
  test)
    build "$here/build"
    run_tests "$here/build"
    build "$here/build-sanitize" -DKERLO_SANITIZE=ON
    run_tests "$here/build-sanitize" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
    ;;
  demo)
    build "$here/build"
    "$here/scripts/demo.sh" "$here/build"
    ;;
  *)
    echo "usage: scripts/setup.sh test|demo" >&2
    exit 1
    ;;
esac
