#!/bin/sh
# Checks the tool (tools/), the window's control flow (src/app), the overlay (src/overlay) and the
# platform's services outside the decoders (src/platform) against the function size and complexity limits
# of .clang-tidy, as scripts/tidy-analysis.sh checks the analysis. Needs a configured build folder with
# compile_commands.json (default: build). Exits non-zero when a function is over a limit.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy-tool: no $build/compile_commands.json; configure the build first" >&2
    exit 2
fi
status=0
for source in tools/*.cpp src/app/*.cpp src/overlay/*.cpp src/platform/*.cpp; do
    # A source the build does not compile (the window's, in a build without it) has nothing to check.
    grep -q "\"file\": \"[^\"]*$source\"" "$build/compile_commands.json" || continue
    clang-tidy -p "$build" --quiet --warnings-as-errors='*' "$source" 2>/dev/null || status=1
done
exit $status
