#!/bin/sh
# Checks that the tracked C++ is formatted as .clang-format says (clang-format --dry-run --Werror), but
# for the files and folders named below. Exits non-zero, naming each file, when one has drifted; the
# mend is `clang-format -i FILE`.
set -eu
cd "$(dirname "$0")/.."
# Not yet formatted: the free search and its tests, until their own pass formats them.
exceptions='^(src/freesearch/|tests/freesearch/)'
status=0
for source in $(git ls-files '*.cpp' '*.h' | grep -Ev "$exceptions"); do
    clang-format --dry-run --Werror "$source" 2>/dev/null || { echo "check-format: $source is not formatted" >&2; status=1; }
done
exit $status
