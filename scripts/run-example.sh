#!/usr/bin/env bash
# Installs what building and running need (scripts/install-deps.sh run says what), builds the window,
# zorva-axis and the Python package, and opens the window on a bundled example picture. Without a
# display it says so and prints what zorva-axis finds in the picture instead.
set -euo pipefail

# A picture named relative to the folder the script was started from, before it moves to the project:
# the window takes relative paths from its own folder.
picture="${1:-}"
case "$picture" in
  "" | /*) ;;
  *) picture="$PWD/$picture" ;;
esac
cd "$(dirname "$0")/.."
picture="${picture:-$PWD/examples/butterfly.png}"

bash scripts/install-deps.sh run
# A first build leaves out the tests and benchmarks, whose tool chain scripts/test.sh installs (and
# turns them on); a build folder already configured keeps its choice.
options=()
if [ ! -f build/CMakeCache.txt ]; then
  options=(-DZORVA_BUILD_TESTS=OFF -DZORVA_BUILD_BENCH=OFF)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build build -j "$(nproc)" --target zorva zorva-axis zorva_python
echo "Built build/zorva, build/zorva-axis and the Python package in build/python" \
  "(PYTHONPATH=$PWD/build/python /usr/bin/python3, then import zorva)."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so no window can open. What zorva-axis finds instead:"
  exec build/zorva-axis "$picture"
fi
echo "Opening ZORVA on $picture: press a key for the next picture, Escape (held) or cancel to end."
exec build/zorva "$picture"
