#!/usr/bin/env bash
# Installs the Debian 12 packages ZORVA needs, and says what it installs and why.
#   scripts/install-deps.sh run    what building and running need: the window, zorva-axis and the
#                                  Python package (scripts/run-example.sh)
#   scripts/install-deps.sh test   that, and what the tests, checks, benchmarks and the Debian
#                                  packages' build need (scripts/test.sh; the default)
# Safe to run again: packages already present are left alone.
set -euo pipefail

set_name=${1:-test}
case "$set_name" in
  run | test) ;;
  *)
    echo "usage: scripts/install-deps.sh [run|test]" >&2
    exit 2
    ;;
esac

# Each group: what it is for, then its packages.
run_groups=(
  "the compilers and the build"
  "build-essential cmake ninja-build pkg-config"
  "the picture decoders"
  "libjpeg62-turbo-dev libpng-dev zlib1g-dev"
  "the window, its input and the open-file dialog"
  "libsdl2-dev libgtk-3-dev libx11-dev fonts-dejavu-core"
  "the Python package zorva, built for Debian's python3 (the build also draws the icon with python3)"
  "python3 python3-dev pybind11-dev python3-numpy"
)
test_groups=(
  "the tests, the sanitizer build and the fuzzers"
  "clang libclang-rt-14-dev libgtest-dev libgmock-dev"
  "the benchmarks and the decode bench's peer (djpeg)"
  "libbenchmark-dev libjpeg-turbo-progs"
  "the house style and the function limits (.clang-format, .clang-tidy, scripts/check-format.sh, scripts/tidy.sh)"
  "clang-format clang-tidy"
  "the Python package's tests (PIL images among the pictures they pass; mypy over the stub) and zorva.dask"
  "python3-pytest python3-hypothesis python3-pytest-benchmark python3-dask python3-distributed python3-psutil python3-pil python3-mypy"
  "the X server and the tools that drive the window in the end-to-end tests"
  "xvfb xdotool libxtst-dev imagemagick x11-utils"
  "the Debian packages' build (debian/) and their check: lintian, and a fresh Debian root for python3-zorva"
  "dpkg-dev debhelper dh-python file lintian mmdebstrap"
)
groups=("${run_groups[@]}")
if [ "$set_name" = test ]; then
  groups+=("${test_groups[@]}")
fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
report=()
for ((i = 0; i < ${#groups[@]}; i += 2)); do
  wanted=()
  for p in ${groups[i + 1]}; do
    installed "$p" || wanted+=("$p")
  done
  if [ ${#wanted[@]} -gt 0 ]; then
    missing+=("${wanted[@]}")
    report+=("  for ${groups[i]}: ${wanted[*]}")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything needed to $set_name ZORVA is installed"
  exit 0
fi

echo "install-deps: to $set_name ZORVA, installing with apt (and what these depend on):"
printf '%s\n' "${report[@]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
count=$(apt-get install -s "${missing[@]}" 2>/dev/null | grep -c '^Inst ' || true)
echo "install-deps: apt installs $count packages in all"
"${sudo[@]}" apt-get install -y -q "${missing[@]}" </dev/null
echo "install-deps: done"
