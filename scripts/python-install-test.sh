#!/usr/bin/env bash
# The Python package as a new user gets it: a fresh clone of the committed
# tree, a fresh virtual environment on Debian's NumPy, `pip install ./python`
# (which builds the library with CMake inside the clone), then an import and
# requests from another directory with no METOZ_LIBRARY, PYTHONPATH or
# LD_LIBRARY_PATH; the results are compared with those of the installed
# `metoz query`.  Then the same through `cmake --install`, and a wheel checked
# for the two libraries it must carry.  What is tested is the last commit:
# uncommitted changes are not in the clone.
#   scripts/python-install-test.sh [WORK_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d)}"
python="${PYTHON:-/usr/bin/python3}"
rm -rf "$work"
mkdir -p "$work"
unset METOZ_LIBRARY PYTHONPATH LD_LIBRARY_PATH METOZ_BUILD_DIR METOZ_LIBRARY_DIR
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-6}"

echo "== fresh clone into $work/clone"
git clone -q --no-hardlinks "$here" "$work/clone"

echo "== pip install into a fresh venv"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install -q --no-build-isolation --no-index "$work/clone/python" \
  > "$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }

echo "== the library was built in setuptools' temporary build folder, not in the tree"
[ ! -e "$work/clone/build-python" ] || { echo "pip built into $work/clone/build-python" >&2; exit 1; }
cache="$(find "$work/clone/python/build" -path '*temp*' -name CMakeCache.txt | head -n 1)"
[ -n "$cache" ] || { echo "no CMake build under $work/clone/python/build" >&2; exit 1; }

echo "== the installed tool writes the sample data"
pybuild="$(dirname "$cache")"
cmake --build "$pybuild" > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
cmake --install "$pybuild" --prefix "$work/prefix" > "$work/install.log"
"$work/prefix/bin/metoz" sample "$work/sample" > /dev/null

# Compares the package's answers with those of the C tool, bit for bit as
# float32 parses them.
check="$work/check.py"
cat > "$check" <<'PY'
import csv, datetime, pathlib, subprocess, sys
import numpy as np
import metoz, metoz._library

where, tool, need_context = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
print("metoz from", pathlib.Path(metoz.__file__).parent, "library", metoz._library.library().cdll._name)
met = [str(where / f"met_2024-03-15T{h:02d}.hdf") for h in (0, 6, 12)]
when = datetime.datetime(2024, 3, 15, 3)
points = np.loadtxt(where / "points.csv", delimiter=",", skiprows=1, dtype=np.float32)
out = subprocess.run([tool, "query", "--quiet", "--param", "press", "--time", "2024-03-15T03:00:00Z",
                      "--files", *met, "--points", str(where / "points.csv")],
                     check=True, capture_output=True, text=True).stdout
rows = list(csv.DictReader(out.splitlines()))
want_value = np.array([r["value"] for r in rows], dtype=np.float32)
want_flag = np.array([r["flag"] for r in rows], dtype=np.int16)

value, _, flag = metoz.get_ancillary(points[:, 0], points[:, 1], when, met, "press")
np.testing.assert_array_equal(value, want_value)
np.testing.assert_array_equal(flag, want_flag)
try:
    got = metoz.Context().sample(points[:, 0], points[:, 1], when, met, "press")["press"]
except metoz._library.LibraryNotFound as e:
    if need_context:
        raise
    print("context interface not in this library:", e)
else:
    np.testing.assert_array_equal(got.value, want_value)
    np.testing.assert_array_equal(got.flag, want_flag)
print("requests answered as by the C tool")
PY
need_context=0
[ -e "$work/clone/include/metoz_context.h" ] && need_context=1
mkdir -p "$work/elsewhere"
cd "$work/elsewhere"
"$work/venv/bin/python" -B "$check" "$work/sample" "$work/prefix/bin/metoz" "$need_context"

echo "== cmake --install: the package under the prefix finds the installed library"
site="$(find "$work/prefix" -type d -name dist-packages | head -n 1)"
[ -e "$site/metoz/_installed.py" ] || { echo "no installed package under $work/prefix" >&2; exit 1; }
PYTHONPATH="$site" "$python" -B "$check" "$work/sample" "$work/prefix/bin/metoz" "$need_context" \
  | tee "$work/cmake-install.log"
grep -q "library $work/prefix/lib" "$work/cmake-install.log" \
  || { echo "the cmake-installed package did not load the installed library" >&2; exit 1; }

echo "== a wheel bundles the libraries"
"$work/venv/bin/python" -m pip wheel -q --no-build-isolation --no-index --no-deps \
  -w "$work/wheels" "$work/clone/python" > "$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; exit 1; }
wheel="$(ls "$work"/wheels/metoz-*.whl)"
listing="$("$python" -m zipfile -l "$wheel")"
for lib in metoz/libmetoz.so.0 metoz/libmetoz_genutil.so.0; do
  grep -q "$lib" <<<"$listing" || { echo "$wheel lacks $lib" >&2; exit 1; }
done
echo "== python install test passed"
