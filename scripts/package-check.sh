#!/usr/bin/env bash
# Builds the Debian packages (debian/) with dpkg-buildpackage from a copy of the project's files, as a
# fresh clone has them, and checks them:
# - lintian: an error or a warning fails the check; its notes are listed;
# - what each package holds, and that only the window's package pulls in the window's libraries (GTK,
#   SDL, X11): the extension module links none of them, and neither zorva-axis's nor python3-zorva's
#   dependency closure (all that apt would install on an empty system) holds them;
# - the unpacked programs print their version and, like the unpacked Python package, find what the
#   build's own zorva-axis finds;
# - python3-zorva installed by apt, alone, into a fresh Debian root made by mmdebstrap from this
#   machine's Debian sources: it installs nothing of the window's, imports, answers as zorva-axis does,
#   and leaves nothing behind when purged.
#   scripts/package-check.sh [BUILD_FOLDER]     (default: build, a finished build of the same sources)
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(cd "${1:-build}" && pwd)
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
examples=(examples/butterfly.png examples/kite.bmp)
window_libraries='^(libgtk-3-0|libgdk-pixbuf-2.0-0|libsdl2-2.0-0|libx11-6|libxcb1|libwayland-client0)(:|$)'

fail() {
  echo "package-check: $*" >&2
  exit 1
}

work=$(mktemp -d)
fresh_pid=
cleanup() {
  if [ -n "$fresh_pid" ]; then
    kill "$fresh_pid" 2>/dev/null || true
    wait "$fresh_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- the build --------------------------------------------------------------------------------------
# The files a fresh clone holds (tracked, and new ones not ignored; no build folders), so the packages
# are built from the sources and nothing a build left in the project folder. Without git (a project
# folder that is no clone, or no git installed): every file but the build folders.
source_dir="$work/zorva-$version"
mkdir "$source_dir"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' path; do
      if [ -e "$path" ] || [ -L "$path" ]; then printf '%s\0' "$path"; fi
    done |
    tar --null --files-from=- -cf - | tar -C "$source_dir" -xf -
else
  tar --exclude=./.git --exclude='./build*' --exclude='./obj-*' --exclude=./debian/tmp -cf - . |
    tar -C "$source_dir" -xf -
fi

echo "package-check: dpkg-buildpackage -us -uc -b in a copy of the project (log: its last lines on failure)"
if ! (cd "$source_dir" && dpkg-buildpackage -us -uc -b -j"$(nproc)") </dev/null >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  cp "$work/build.log" "$build/package-build.log"
  fail "dpkg-buildpackage failed (its whole log: $build/package-build.log)"
fi
deb() { echo "$work/${1}_${version}_${arch}.deb"; }
for package in zorva zorva-axis python3-zorva; do
  [ -f "$(deb "$package")" ] || fail "dpkg-buildpackage wrote no $(basename "$(deb "$package")")"
  echo "package-check: built $(basename "$(deb "$package")"): Depends: $(dpkg-deb -f "$(deb "$package")" Depends)"
done

# What zorva-axis of the build folder finds in the examples, with either search: the answer every
# package must give.
expected="$work/expected.jsonl"
for picture in "${examples[@]}"; do
  "$build/zorva-axis" --json --search lines "$picture" </dev/null
  "$build/zorva-axis" --json --search free "$picture" </dev/null
done >"$expected"

# --- python3-zorva alone in a fresh root, in the background while the rest is checked ----------------
fresh="$work/fresh"
mkdir -p "$fresh/examples"
cp "$(deb python3-zorva)" "$expected" scripts/python-agrees.py "$fresh/"
cp "${examples[@]}" "$fresh/examples/"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=()
for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  if [ -f "$file" ]; then
    sources=("$file")
    break
  fi
done
in_root='chroot "$1" env DEBIAN_FRONTEND=noninteractive'
mmdebstrap --variant=apt --format=null \
  --customize-hook='mkdir "$1/tmp/zorva-check"' \
  --customize-hook="sync-in $fresh /tmp/zorva-check" \
  --customize-hook="$in_root dpkg-query -W -f='\${Package}\n' >'$work/fresh-base.txt'" \
  --customize-hook="$in_root apt-get install -y -q /tmp/zorva-check/$(basename "$(deb python3-zorva)")" \
  --customize-hook="$in_root dpkg-query -W -f='\${Package}\n' >'$work/fresh-installed.txt'" \
  --customize-hook="$in_root sh -c 'cd /tmp/zorva-check && python3 python-agrees.py --from /usr/lib/python3/dist-packages expected.jsonl ${examples[*]}' >'$work/fresh-answers.txt'" \
  --customize-hook="$in_root apt-get purge -y -q python3-zorva" \
  --customize-hook="if [ -e \"\$1/usr/lib/python3/dist-packages/zorva\" ]; then echo 'purging python3-zorva left /usr/lib/python3/dist-packages/zorva'; exit 1; fi" \
  "$suite" /dev/null "${sources[@]}" </dev/null >"$work/fresh.log" 2>&1 &
fresh_pid=$!
echo "package-check: installing python3-zorva alone into a fresh $suite root (mmdebstrap, in the background)"

# --- lintian ----------------------------------------------------------------------------------------
changes="$work/zorva_${version}_${arch}.changes"
lintian_status=0
lintian_report=$(lintian --fail-on error,warning --display-info "$changes" </dev/null 2>&1) || lintian_status=$?
echo "package-check: lintian on every package of $(basename "$changes") (E error, W warning, I note; nothing listed, nothing to say):"
printf '%s\n' "$lintian_report" | grep -v '^running with root privileges' || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings (status $lintian_status)"

# --- contents ---------------------------------------------------------------------------------------
unpacked="$work/unpacked"
for package in zorva zorva-axis python3-zorva; do
  mkdir -p "$unpacked/$package"
  dpkg-deb -x "$(deb "$package")" "$unpacked/$package"
  dpkg-deb -e "$(deb "$package")" "$unpacked/$package/DEBIAN"
done
site="$unpacked/python3-zorva/usr/lib/python3/dist-packages"
expected_files=(
  zorva/usr/bin/zorva zorva/usr/share/man/man1/zorva.1.gz zorva/usr/share/applications/zorva.desktop
  zorva/usr/share/icons/hicolor/48x48/apps/zorva.png zorva/usr/share/doc/zorva/copyright
  zorva/usr/share/doc/zorva/changelog.gz
  zorva-axis/usr/bin/zorva-axis zorva-axis/usr/share/man/man1/zorva-axis.1.gz
  zorva-axis/usr/share/doc/zorva-axis/copyright
  python3-zorva/usr/share/doc/python3-zorva/copyright
)
# The Python package: every file of python/zorva (a NAME.in made into NAME by the build), byte code aside.
while IFS= read -r -d '' path; do
  path=${path#python/}
  expected_files+=("python3-zorva/usr/lib/python3/dist-packages/${path%.in}")
done < <(find python/zorva -name __pycache__ -prune -o -type f -print0)
for path in "${expected_files[@]}"; do
  [ -f "$unpacked/$path" ] || fail "the package ${path%%/*} has no /${path#*/}"
done
extension=$(compgen -G "$site/zorva/_zorva.cpython-*.so") || fail "python3-zorva has no extension module"
# Python writes byte code beside the sources when root imports them, which dpkg does not know: the
# prerm dh_python3 writes removes it.
grep -q 'py3clean -p python3-zorva' "$unpacked/python3-zorva/DEBIAN/prerm" ||
  fail "python3-zorva has no prerm that removes its byte code (py3clean)"

# --- the window's libraries: the window's package alone -----------------------------------------------
needed=$(readelf -d "$extension" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
if grep -qE 'libgtk|libgdk|libSDL|libX11|libwayland' <<<"$needed"; then
  fail "the extension module links a window library: $needed"
fi
closure() {
  apt-get install -s -qq -o Dir::State::status=/dev/null "$1" 2>&1 | sed -n 's/^Inst \([^ ]*\) .*/\1/p'
}
for package in zorva zorva-axis python3-zorva; do
  packages=$(closure "$(deb "$package")")
  grep -qx "$package" <<<"$packages" ||
    fail "apt cannot resolve what $package needs on an empty system (are the package lists there? apt-get update)"
  window=$(grep -E "$window_libraries" <<<"$packages" | tr '\n' ' ' || true)
  echo "package-check: $package and all it depends on, from nothing: $(wc -l <<<"$packages") packages${window:+, with $window}"
  case "$package" in
    zorva) [ -n "$window" ] || fail "zorva's dependencies lack the window's libraries: are its shlibs found?" ;;
    *) [ -z "$window" ] || fail "$package pulls in the window's libraries: $window" ;;
  esac
done

# --- the unpacked programs and Python package -----------------------------------------------------------
for program in zorva zorva-axis; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$unpacked/$program/usr/bin/$program" --version </dev/null)
  [ "$said" = "$program $version" ] || fail "unpacked $program --version says '$said', not '$program $version'"
done

# Every long option the tool's --help names has its place in the manual page (in roff, '-' is '\-').
tool="$unpacked/zorva-axis/usr/bin/zorva-axis"
manual=$(gzip -dc "$unpacked/zorva-axis/usr/share/man/man1/zorva-axis.1.gz")
for option in $("$tool" --help </dev/null | grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u); do
  grep -qF -- "${option//-/\\-}" <<<"$manual" || fail "zorva-axis(1) does not describe $option"
done

# The packaged tool, built with Debian's flags and stripped, finds what the build's own finds (all but
# the measured time).
without_time() { sed 's/, "ms": [^}]*}/}/'; }
for picture in "${examples[@]}"; do
  "$tool" --json --search lines "$picture" </dev/null
  "$tool" --json --search free "$picture" </dev/null
done | without_time >"$work/unpacked.jsonl"
without_time <"$expected" | cmp -s - "$work/unpacked.jsonl" ||
  fail "the packaged zorva-axis finds $(cat "$work/unpacked.jsonl"), the build's $(without_time <"$expected")"
echo "package-check: the packaged zorva-axis finds what the build's does in ${examples[*]}"

# The unpacked Python package, imported by Debian's interpreter from there and from no other place.
env -u PYTHONPATH PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 \
  scripts/python-agrees.py --from "$site" "$expected" "${examples[@]}" >/dev/null ||
  fail "the unpacked Python package does not import or finds another axis"
echo "package-check: the unpacked python3-zorva (and zorva.dask) finds what the build's zorva-axis does"

# --- the fresh root -------------------------------------------------------------------------------
pid=$fresh_pid
fresh_pid=
if ! wait "$pid"; then
  tail -n 40 "$work/fresh.log" >&2
  fail "python3-zorva alone in a fresh $suite root: failed (above: the end of mmdebstrap's log)"
fi
installed=$(cat "$work/fresh-installed.txt")
window=$(grep -E "$window_libraries" <<<"$installed" | tr '\n' ' ' || true)
[ -z "$window" ] || fail "installing python3-zorva into a fresh root installed the window's $window"
added=$(($(wc -l <<<"$installed") - $(wc -l <"$work/fresh-base.txt")))
echo "package-check: into a fresh $suite root, apt installed python3-zorva with $((added - 1)) packages it" \
  "needs, none of the window's; its python3 finds what zorva-axis finds:"
cat "$work/fresh-answers.txt"
echo "package-check: purged, python3-zorva left nothing behind; the packages of $version are fine"
