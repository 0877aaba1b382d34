#!/usr/bin/env bash
# The bounded fuzzing run of CI: builds the fuzzers with clang (build-fuzz) and runs each harness for
# a few seconds from the generated seed corpus alone, about a minute in all. Fails on any crash, leak
# or hang. Longer runs: fuzz/run-fuzzers.sh SECONDS (see fuzz/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds_each=${ZORVA_FUZZ_SECONDS:-12}
exec fuzz/run-fuzzers.sh --fresh "$seconds_each" build-fuzz
