#!/bin/sh
# Checks the decoders (src/platform/decode), the base (src/base) and the drawing (src/drawing) against
# the function size and complexity limits of .clang-tidy. Needs a configured build folder with
# compile_commands.json (default: build). Exits non-zero when a function is over a limit.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy-decode: no $build/compile_commands.json; configure the build first" >&2
    exit 2
fi
status=0
for source in src/platform/decode/*.cpp src/base/*.cpp src/drawing/*.cpp; do
    clang-tidy -p "$build" --quiet --warnings-as-errors='*' "$source" 2>/dev/null || status=1
done
exit $status
