#!/bin/sh
# Checks the C++ of the folders below against the function size and complexity limits of .clang-tidy.
# Needs a configured build folder with compile_commands.json (default: build). Exits non-zero when a
# function is over a limit.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy: no $build/compile_commands.json; configure the build first" >&2
    exit 2
fi
# The folders checked. Not yet: the axis scorer (src/scoring), and the free search (src/freesearch), whose two voting functions are over
# the limits; the tests, the bench and the fuzzers, whose tables of cases are long by nature.
folders='src/analysis src/analysis/reference src/axisjob src/base src/drawing src/app src/overlay src/platform
src/platform/decode tools python/src'
# Files of those folders over the limits since their last change, until they are split: the header
# walk of the decoders' declared sizes and the reader of the axes to score.
exceptions='src/platform/decode/declared_size.cpp tools/axes_list.cpp'
status=0
for folder in $folders; do
    for source in "$folder"/*.cpp; do
        [ -e "$source" ] || continue
        case " $exceptions " in *" $source "*) continue ;; esac
        # A source the build does not compile (the window's, in a build without it) has nothing to check.
        grep -q "\"file\": \"[^\"]*$source\"" "$build/compile_commands.json" || continue
        clang-tidy -p "$build" --quiet --warnings-as-errors='*' "$source" 2>/dev/null || { echo "tidy: $source is over a limit" >&2; status=1; }
    done
done
exit $status
