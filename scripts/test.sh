#!/usr/bin/env bash
# Installs what is missing (what running needs, and what the tests and checks need:
# scripts/install-deps.sh test says what), builds ZORVA and runs every test (the window tests start their
# own X server).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

jobs=$(nproc)
# The tests and benchmarks are turned on here, also in a build folder that scripts/run-example.sh
# configured without them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVA_BUILD_TESTS=ON -DZORVA_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Functions that fit on a screen: the limits of .clang-tidy over the analysis, the tool and the window's
# control flow, the platform, the decoders, the base and the drawing (not yet the free search, whose two
# voting functions are over them).
sh scripts/tidy-analysis.sh build
sh scripts/tidy-tool.sh build
sh scripts/tidy-decode.sh build

# The Debian packages (debian/), built by dpkg-buildpackage from a copy of the project and checked: lintian,
# their contents and dependencies, their programs and Python package against the build's zorva-axis, and
# python3-zorva installed alone into a fresh Debian root.
bash scripts/package-check.sh build

# The same tests again under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer. The
# end-to-end tests (label e2e) run the real program under Xvfb, where libdbus and the libraries SDL and
# GTK load at run time (and unload before the leak check, so a suppression cannot even name them) keep
# allocations to the end; they run under ASan and UBSan with the leak check off.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVA_SANITIZE=ON -DZORVA_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
sanitizer_options=strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=detect_leaks=1:$sanitizer_options ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE e2e
ASAN_OPTIONS=detect_leaks=0:$sanitizer_options ctest --test-dir build-asan --output-on-failure -j "$jobs" -L e2e

# A bounded fuzzing run of every decoder and of decode plus analysis, about a minute.
bash scripts/fuzz-short.sh
