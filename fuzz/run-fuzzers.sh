#!/usr/bin/env bash
# Builds the fuzzers with clang in their own build dir and runs each in turn for SECONDS, one at a
# time at low priority, from the generated seed corpora, the committed regression inputs and the
# third-party test pictures when present. Fails when any fuzzer finds a crash, a leak or a hang.
#
#   fuzz/run-fuzzers.sh [--fresh] SECONDS [BUILD_DIR] [HARNESS...]
#
# The working corpus of each harness is kept in BUILD_DIR/fuzz/corpus/NAME, so a long run goes on
# where the last one stopped; --fresh starts from the seeds alone in BUILD_DIR/fuzz/corpus-fresh
# instead (the bounded run in CI). Findings land in BUILD_DIR/fuzz/artifacts, logs in
# BUILD_DIR/fuzz/logs (corpus-NAME.log, corpus-fresh-NAME.log).
set -euo pipefail
cd "$(dirname "$0")/.."

corpora=corpus
if [ "${1:-}" = --fresh ]; then
  corpora=corpus-fresh
  shift
fi
seconds=${1:?usage: fuzz/run-fuzzers.sh [--fresh] SECONDS [BUILD_DIR] [HARNESS...]}
build=${2:-build-fuzz}
shift $(( $# >= 2 ? 2 : 1 ))
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(bmp tga png jpeg chain)
fi
shared=../shared/testdata

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVA_BUILD_FUZZ=ON \
  -DZORVA_BUILD_WINDOW=OFF -DZORVA_BUILD_TESTS=OFF -DZORVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target fuzzers

out="$(realpath "$build")/fuzz"
mkdir -p "$out/logs" "$out/artifacts"
failed=()
for name in "${harnesses[@]}"; do
  corpus="$out/$corpora/$name"
  if [ "$corpora" = corpus-fresh ]; then
    rm -rf "$corpus"
  fi
  mkdir -p "$corpus"
  inputs=("$out/seeds/$name" "$PWD/fuzz/regressions")
  case $name in
    png) [ -d "$shared/pngsuite" ] && inputs+=("$(realpath "$shared/pngsuite")") ;;
    jpeg) [ -d "$shared/jpeg" ] && inputs+=("$(realpath "$shared/jpeg")") ;;
    chain) [ -d "$shared" ] && inputs+=("$(realpath "$shared/pngsuite")" "$(realpath "$shared/jpeg")") ;;
  esac
  # -jobs=1 -workers=1 runs one fuzzing process, whose output goes to fuzz-0.log in the folder it is
  # started in: one folder per harness and kind of run, so a short run beside a long one cannot mix logs.
  run="$out/run/$corpora-$name"
  log="$out/logs/$corpora-$name.log"
  mkdir -p "$run"
  rm -f "$run/fuzz-0.log"
  echo "fuzz: $name for ${seconds}s (log $log)"
  status=0
  # The malloc limit is far below the RSS limit on purpose: no input of the lengths fuzzed here may
  # make a decoder allocate half a gigabyte at once (a huge declared picture with no data behind it).
  (cd "$run" &&
     nice -n 10 "$out/fuzz_$name" -jobs=1 -workers=1 -max_total_time="$seconds" -rss_limit_mb=4096 \
       -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" \
       "$corpus" "${inputs[@]}" >/dev/null 2>&1) || status=$?
  mv "$run/fuzz-0.log" "$log" 2>/dev/null || true
  grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|^SUMMARY|^==[0-9]+==ERROR" "$log" | sed "s/^/  $name: /" || true
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs in $out/artifacts, logs in $out/logs)"
  exit 1
fi
echo "fuzz: no crash, leak or hang in ${harnesses[*]}"
