#!/usr/bin/env bash
# Installs what is missing, builds ZORVA and opens its window on a bundled example picture. Without a
# display it says so and prints what zorva-axis finds in the picture instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target zorva zorva-axis

picture="${1:-$PWD/examples/butterfly.png}"
case "$picture" in
  /*) ;;
  *) picture="$PWD/$picture" ;;  # the window takes relative paths from its own folder
esac

if [ -z "${DISPLAY:-}" ]; then
  echo "No display here (DISPLAY is not set), so no window can open. What zorva-axis finds instead:"
  exec build/zorva-axis "$picture"
fi
echo "Opening ZORVA on $picture: press a key for the next picture, Escape (held) or cancel to end."
exec build/zorva "$picture"
