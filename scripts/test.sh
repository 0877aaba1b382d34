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
# The scalar level alone, as a processor without AVX2 runs it: the analysis against its reference and the
# programs end to end (ZORVA_VECTOR=scalar), and the analysis built without its AVX2 code at all.
ZORVA_VECTOR=scalar ctest --test-dir build --output-on-failure -j "$jobs" -R '^(Equivalence|ZorvaAxis)[.]'
ZORVA_VECTOR=scalar ctest --test-dir build --output-on-failure -j "$jobs" -L e2e
cmake -S . -B build-scalar -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVA_DISABLE_SIMD=ON -DZORVA_BUILD_WINDOW=OFF \
    -DZORVA_BUILD_PYTHON=OFF -DZORVA_BUILD_BENCH=OFF
cmake --build build-scalar -j "$jobs" --target zorva_analysis_tests
ctest --test-dir build-scalar --output-on-failure -j "$jobs" -L analysis

# The house's rules: the tracked C++ formatted as .clang-format says, and functions that fit on a
# screen (the limits of .clang-tidy); each script names its folders and exceptions.
sh scripts/check-format.sh
sh scripts/tidy.sh build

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
