#!/usr/bin/env bash
# Sets up a Debian machine for the Kerlo HDR tools and builds them.
#   scripts/setup.sh test   install what is missing, build, run every test
#                           (a normal build and a sanitizer build)
#   scripts/setup.sh demo   install what is missing, build, assemble a synthetic
#                           bracketed raw series into a Radiance picture and
#                           tone-map it
#   scripts/setup.sh bench  install what is missing (with the benchmarks'
#                           peers), build, run every benchmark program of
#                           bench/ and end with one table of their figures
#   scripts/setup.sh fuzz [SECONDS]
#                           install what is missing (clang too), build the
#                           fuzzers and run each for SECONDS (default 60),
#                           four at a time, then print a row a fuzzer
# The test command also builds the fuzzers with clang and runs each once over
# its seed corpus and its kept reproducers.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-test}
jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -gt 8 ] && jobs=8

# libblas3 and liblapack3: the reference libraries the programs take (cmake/Kerlo.cmake).
packages=(g++ make cmake libgtest-dev libbenchmark-dev libopencv-dev libgif-dev dcraw libraw-bin
          libblas3 liblapack3)
# Only for the benchmarks: the tone-mapping peer (pfsin | pfstmo_reinhard02 | ...).
bench_packages=(pfstools pfstmo)
# The fuzzers need clang with its libFuzzer and sanitizer runtimes.
fuzz_packages=(clang libclang-rt-dev)

install_missing() {  # install_missing PACKAGE...
  local missing=()
  for p in "$@"; do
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

# The summary lines of the benchmarks,
#   row <figure> ours=<s> peer=<name> peer_s=<s> ratio=<r> target=<t> met=<yes|no> peak_mb=<MB>
# as one table.
summary_table() {
  awk '
    /^row / {
      line = substr($0, 5)
      at = index(line, " ours=")
      figure = substr(line, 1, at - 1)
      n = split(substr(line, at + 1), f, " ")
      delete v
      for (i = 1; i <= n; i++) { eq = index(f[i], "="); v[substr(f[i], 1, eq - 1)] = substr(f[i], eq + 1) }
      rows[++count] = sprintf("%-22s %9s  %-28s %9s %7s %7s  %-4s %9s", figure, v["ours"], v["peer"],
                              v["peer_s"], v["ratio"], v["target"], v["met"], v["peak_mb"])
    }
    END {
      printf "%-22s %9s  %-28s %9s %7s %7s  %-4s %9s\n", "figure", "ours (s)", "peer", "peer (s)",
             "ratio", "target", "met", "peak (MB)"
      for (i = 1; i <= count; i++) print rows[i]
    }'
}

run_benchmarks() {  # run_benchmarks BUILD_DIR
  local dir=$1 log status=0
  log=$(mktemp)
  for source in "$here"/bench/*.cpp; do
    local name
    name=$(basename "$source" .cpp)
    if [ ! -x "$dir/$name" ]; then
      echo "setup.sh: benchmark $name was not built" >&2
      status=1
      continue
    fi
    echo "== $name"
    # From the build folder, where the benchmarks leave their scratch files.
    if ! (cd "$dir" && "./$name") | tee -a "$log"; then
      echo "setup.sh: benchmark $name failed" >&2
      status=1
    fi
  done
  echo
  summary_table < "$log"
  rm -f "$log"
  return $status
}

fuzz_dir=$here/build-fuzz/fuzz

build_fuzzers() {
  install_missing "${fuzz_packages[@]}"
  cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ -DKERLO_FUZZ=ON >/dev/null
  cmake --build "$here/build-fuzz" -j "$jobs" --target fuzzers
}

# Runs one fuzzer for $1 seconds from a copy of its seeds; findings go to
# findings/<name>/, the log to logs/<name>.log.
run_fuzzer() {  # run_fuzzer SECONDS NAME
  local seconds=$1 name=$2
  local work=$fuzz_dir/work/$name findings=$fuzz_dir/findings/$name
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings" "$fuzz_dir/logs"
  cp "$fuzz_dir/corpus/$name/"* "$work/"
  local repro=$here/fuzz/reproducers/$name
  [ -d "$repro" ] && cp "$repro/"* "$work/"
  nice "$fuzz_dir/$name" "$work" -max_total_time="$seconds" -rss_limit_mb=512 -timeout=1 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$fuzz_dir/logs/$name.log" 2>&1 || true
}

fuzz_row() {  # fuzz_row NAME
  local name=$1 log=$fuzz_dir/logs/$1.log findings=$fuzz_dir/findings/$1
  local runs cov crashes slow ooms
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  crashes=$(find "$findings" -name 'crash-*' -o -name 'leak-*' -o -name 'deadly-*' | wc -l)
  slow=$(find "$findings" -name 'timeout-*' -o -name 'slow-unit-*' | wc -l)
  ooms=$(find "$findings" -name 'oom-*' | wc -l)
  printf '%-18s runs=%-10s coverage=%-6s crashes=%s slow=%s out-of-memory=%s\n' \
    "$name" "${runs:-0}" "${cov:-0}" "$crashes" "$slow" "$ooms"
}

fuzz_all() {  # fuzz_all SECONDS
  local seconds=$1 names=() running=0
  for f in "$fuzz_dir"/*_fuzz; do names+=("$(basename "$f")"); done
  for name in "${names[@]}"; do
    run_fuzzer "$seconds" "$name" &
    running=$((running + 1))
    if [ "$running" -ge 4 ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  local failed=0
  for name in "${names[@]}"; do
    fuzz_row "$name"
    [ -n "$(ls -A "$fuzz_dir/findings/$name")" ] && failed=1
  done
  return $failed
}

[ "$mode" = bench ] && packages+=("${bench_packages[@]}")
install_missing "${packages[@]}"

case "$mode" in
  test)
    build_fuzzers
    (cd "$here/build-fuzz" && ctest --output-on-failure -j "$jobs" -L fuzz)
    build "$here/build"
    run_tests "$here/build"
    build "$here/build-sanitize" -DKERLO_SANITIZE=ON
    run_tests "$here/build-sanitize" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
    ;;
  demo)
    build "$here/build"
    "$here/scripts/demo.sh" "$here/build"
    ;;
  bench)
    build "$here/build"
    run_benchmarks "$here/build"
    ;;
  fuzz)
    seconds=${2:-60}
    build_fuzzers
    fuzz_all "$seconds"
    ;;
  *)
    echo "usage: scripts/setup.sh test|demo|bench|fuzz [SECONDS]" >&2
    exit 1
    ;;
esac
