#!/usr/bin/env bash
# Installs what ZORVA needs to build, run and test on Debian 12, and says what it installs.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  # tool chain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # the house style and the function limits (.clang-format, .clang-tidy, scripts/tidy-analysis.sh, scripts/tidy-tool.sh)
  clang-format clang-tidy
  # the decode bench's peer (djpeg)
  libjpeg-turbo-progs
  # the Python package (Debian's python3), its tests (PIL images among the pictures they pass; mypy over
  # the stub) and zorva.dask
  pybind11-dev python3-dev python3-numpy python3-pytest python3-hypothesis python3-pytest-benchmark
  python3-dask python3-distributed python3-psutil python3-pil python3-mypy
  # decoders
  libjpeg62-turbo-dev libpng-dev zlib1g-dev
  # window, input and the open-file dialog
  libsdl2-dev libgtk-3-dev libx11-dev libxtst-dev fonts-dejavu-core
  # the X server and the tools that drive the window in the end-to-end tests
  xvfb xdotool imagemagick x11-utils
  # the Debian package: cpack's dependency list (dpkg-shlibdeps, file) and its check (lintian)
  dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything needed is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
echo "install-deps: done"
