#!/usr/bin/env bash
# Builds the Debian package from a finished build folder (default: build), checks it with lintian (any
# error fails; warnings are shown), unpacks it into a temporary folder and runs the unpacked programs
# from there: they link Debian's own shared libraries, so they run wherever those are installed. The
# unpacked Python package is imported from there by Debian's python3, away from the project.
#   scripts/package-check.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(cd "${1:-build}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/zorva_${version}_$(dpkg --print-architecture).deb"
example="$PWD/examples/butterfly.png"

fail() {
  echo "package-check: $*" >&2
  exit 1
}

rm -f "$deb"
(cd "$build" && cpack -G DEB) </dev/null
[ -f "$deb" ] || fail "cpack did not write $deb"
echo "package-check: built $deb"

# Errors fail the check; warnings and notes are listed for the record.
lintian_status=0
lintian_report=$(lintian --fail-on error --display-info "$deb" </dev/null 2>&1) || lintian_status=$?
echo "package-check: lintian (E error, W warning, I note; nothing listed, nothing to say):"
printf '%s\n' "$lintian_report" | grep -v '^running with root privileges' || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors in $deb (status $lintian_status)"

# The dependencies come from dpkg-shlibdeps: the C library is among them whenever it ran.
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libc6*) ;;
  *) fail "Depends lacks what dpkg-shlibdeps finds: '$depends'" ;;
esac

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

expected=(
  usr/bin/zorva usr/bin/zorva-axis
  usr/share/man/man1/zorva.1.gz usr/share/man/man1/zorva-axis.1.gz
  usr/share/applications/zorva.desktop usr/share/icons/hicolor/48x48/apps/zorva.png
  usr/share/doc/zorva/copyright usr/share/doc/zorva/changelog.gz
)
for path in "${expected[@]}"; do
  [ -f "$unpacked/$path" ] || fail "the package has no /$path"
done

for program in zorva zorva-axis; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$unpacked/usr/bin/$program" --version </dev/null)
  [ "$said" = "$program $version" ] || fail "unpacked $program --version says '$said', not '$program $version'"
done

# Every long option the tool's --help names has its place in the manual page (in roff, '-' is '\-').
manual=$(gzip -dc "$unpacked/usr/share/man/man1/zorva-axis.1.gz")
for option in $("$unpacked/usr/bin/zorva-axis" --help </dev/null | grep -o -- '--[a-z0-9][a-z0-9-]*' | sort -u); do
  grep -qF -- "${option//-/\\-}" <<<"$manual" || fail "zorva-axis(1) does not describe $option"
done

# The stripped, unpacked tool finds what the build's own finds (everything but the measured time).
without_time() { sed 's/, "ms": [^}]*}/}/'; }
unpacked_json=$("$unpacked/usr/bin/zorva-axis" --json "$example" </dev/null | without_time)
built_json=$("$build/zorva-axis" --json "$example" </dev/null | without_time)
[ -n "$unpacked_json" ] && [ "$unpacked_json" = "$built_json" ] ||
  fail "unpacked zorva-axis --json gives '$unpacked_json', the build's gives '$built_json'"
echo "package-check: unpacked zorva-axis --json: $unpacked_json"

# The Python package, when the build made it: imported by Debian's interpreter from the unpacked
# dist-packages (and from no other place), finding what the build's zorva-axis finds.
if [ -d "$build/python/zorva" ]; then
  site="$unpacked/usr/lib/python3/dist-packages"
  for path in zorva/__init__.py zorva/__init__.pyi zorva/_pictures.py zorva/_version.py zorva/py.typed \
      zorva/dask/__init__.py zorva/dask/__main__.py; do
    [ -f "$site/$path" ] || fail "the package has no /usr/lib/python3/dist-packages/$path"
  done
  compgen -G "$site/zorva/_zorva.cpython-*.so" >/dev/null || fail "the package has no zorva extension module"
  # Python writes byte code beside the sources when root imports them, which dpkg does not know: the
  # package's prerm removes it, or `apt remove zorva` leaves its folders behind.
  dpkg-deb -e "$deb" "$unpacked/DEBIAN"
  grep -q '^ *py3clean -p zorva$' "$unpacked/DEBIAN/prerm" 2>/dev/null ||
    fail "the package has no prerm that removes the Python package's byte code (py3clean -p zorva)"
  python_said=$(cd "$unpacked" && env -u PYTHONPATH PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - \
      "$example" "$build/zorva-axis" "$site" <<'PYTHON'
import json, subprocess, sys
import zorva, zorva.dask
path, tool, site = sys.argv[1:]
if not zorva.__file__.startswith(site + "/") or not zorva.dask.__file__.startswith(site + "/"):
    sys.exit(f"imported {zorva.__file__}, not the unpacked package")
cli = json.loads(subprocess.run([tool, "--json", "--search", "lines", path], check=True, capture_output=True).stdout)
found = zorva.find_axis(path, search="lines").as_dict()
cli.pop("ms"), found.pop("ms")
if found != cli:
    sys.exit(f"zorva.find_axis gives {found}, zorva-axis {cli}")
print(json.dumps(found))
PYTHON
  ) || fail "the unpacked Python package does not import or finds another axis"
  echo "package-check: unpacked python3 zorva.find_axis: $python_said"
fi
echo "package-check: $deb is fine"
