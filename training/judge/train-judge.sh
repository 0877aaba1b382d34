#!/bin/bash
# Reproduces the free search's judge from a clean checkout: data/judge/judge.weights (with its
# checksum in judge.weights.fnv1a), the fixtures data/judge/fixtures/ and the network's logits on them,
# data/judge/reference.csv, which the tests compare the program's own kernels with.
#
#   training/judge/train-judge.sh [PICTURES [EPOCHS]]    (defaults: the shipped run, 12000 and 8)
#
# It installs what it needs from Debian (as root; python3-torch for training only, the freely
# licensed picture packages the synthetic pictures are made of), builds zorva-judge-examples in
# build-judge/, makes PICTURES synthetic pictures (default 3000), the training examples from the
# free search's own candidates, trains EPOCHS epochs with a fixed seed on one thread, and writes the
# files above. The network's share of the mixed score and its calibration are the ones evaluate.py
# chose and fitted for the shipped network on the labelled folders, cross-validated
# (training/judge/README.md): choose and refit them after a change of the network. Work files go to ZORVA_JUDGE_WORK (default /tmp/zorva-judge-work).
# Nothing here runs in the tests: they need neither torch nor these packages.
set -euo pipefail
cd "$(dirname "$0")/../.."
pictures=${1:-12000}
epochs=${2:-8}
mix=0.05
calibration=-2.436803,2.366459
seed=27
work=${ZORVA_JUDGE_WORK:-/tmp/zorva-judge-work}
python=/usr/bin/python3
packages=(python3-torch python3-pil python3-numpy python3-skimage gnome-backgrounds mate-backgrounds
          plasma-workspace-wallpapers tuxpaint-stamps-default cmake ninja-build g++)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}" >&2
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
start=$(date +%s)
cmake -S . -B build-judge -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVA_BUILD_TESTS=OFF -DZORVA_BUILD_BENCH=OFF \
      -DZORVA_BUILD_WINDOW=OFF -DZORVA_BUILD_PYTHON=OFF >/dev/null
cmake --build build-judge -j 4 --target zorva-judge-examples >/dev/null
tool=build-judge/training/judge/zorva-judge-examples
side=$($python -c "import sys; sys.path.insert(0, 'training/judge'); import train; print(train.PATCH_SIDE)")
rm -rf "$work"
mkdir -p "$work"
export PYTHONHASHSEED=0
$python training/judge/make_pictures.py "$work/pictures" "$pictures" --seed $seed --workers 4
$python training/judge/build_examples.py "$work/pictures" "$work/examples.npz" --tool $tool --side "$side" --seed $seed --workers 4
# The fixtures: three small pictures of another seed, and their searched axes' patches.
rm -rf data/judge/fixtures
$python training/judge/make_pictures.py data/judge/fixtures 3 --seed 1027 --workers 1 --png-side 200
rm data/judge/fixtures/axes.csv
ls data/judge/fixtures/*.png > "$work/fixtures.list"
$tool --side "$side" "$work/fixtures.list" "$work/fixtures"
$python training/judge/train.py "$work/examples.npz" data/judge/judge.weights --epochs "$epochs" --seed $seed --threads 1 \
        --mix $mix --calibration "$calibration" --fixtures "$work/fixtures" --reference data/judge/reference.csv
echo "judge trained in $(( $(date +%s) - start )) s: data/judge/judge.weights $(cat data/judge/judge.weights.fnv1a)" >&2
