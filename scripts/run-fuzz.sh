#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs
# each for SECONDS (default 20) on a working copy of its seed corpus
# (fuzz/corpus/<target>). Any finding fails the script: a crash, a sanitizer
# report, a leak, an input slower than 10 s or one that takes more than 2 GB.
# Reproducers land in build-fuzz/findings/<target>/.
#   scripts/run-fuzz.sh                 every target, 20 s each (as CI does)
#   scripts/run-fuzz.sh 3600            every target for an hour
#   scripts/run-fuzz.sh 600 rule_records_fuzz capture_fuzz
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
[ $# -gt 0 ] && shift
build="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDZ_FUZZ=ON -DDZ_TESTS=OFF >/dev/null
mkdir -p "$build"
if ! cmake --build "$build" -j "${DZ_FUZZ_JOBS:-4}" >"$build/build.log" 2>&1; then
  tail -30 "$build/build.log"
  echo "the fuzz targets do not build"
  exit 1
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$top"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

failed=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/$t.log"
  if "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 \
      "$corpus" "$top/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "$t: clean, ${runs:-?} executions in ${seconds} s, ${cov:-cov: ?}"
  else
    echo "$t: FINDING (see $log and $findings)"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5 || true
    failed=1
  fi
done
exit $failed
