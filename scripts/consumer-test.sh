#!/usr/bin/env bash
# Follows the README as a new user would, from a fresh copy of the source tree:
#   1. `bash scripts/run.sh` (installs what is missing, builds, runs);
#   2. the README's C example: its install step `cmake --install build
#      --prefix "$HOME/metoz"`, compile line and run line, exactly as written
#      (HOME is a scratch folder here);
#   3. the small C program of tests/consumer against that installation, once
#      through its CMake package (find_package(metoz)) and once through
#      pkg-config (metoz.pc);
#   4. the Fortran examples of bindings/README.md, compiled and run as written
#      against the same installation (when gfortran is present).
# Between 1 and 2 the README's metoz commands run as pasted after run.sh.
#   scripts/consumer-test.sh [WORK_DIR]
# The copy holds the files that git knows or would add, as they are in the
# work tree (all files but build folders outside a git checkout).  CC names
# the C compiler of step 3.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d)}"
cc="${CC:-cc}"
rm -rf "$work"
mkdir -p "$work/home"
work="$(cd "$work" && pwd)"
src="$work/src"
export HOME="$work/home"
prefix="$HOME/metoz"

# The fenced block of a Markdown file that holds a line containing MARKER
# (the first such block), without its fences.
block() {
  awk -v marker="$2" '
    /^```/ { if (inside) { if (found) exit; inside = 0; n = 0; next } inside = 1; next }
    inside { lines[n++] = $0; if (index($0, marker)) found = 1 }
    END { if (!found) exit 1; for (i = 0; i < n; i++) print lines[i] }' "$1"
}

echo "== a fresh copy of the source tree in $src"
mkdir -p "$src"
if git -C "$here" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  (cd "$here" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -C "$src" -xf -
else
  (cd "$here" && tar --exclude='./build*' -cf - .) | tar -C "$src" -xf -
fi

echo "== bash scripts/run.sh"
(cd "$src" && bash scripts/run.sh > "$work/run.log" 2>&1) || {
  tail -n 40 "$work/run.log" >&2
  echo "scripts/run.sh failed" >&2
  exit 1
}
grep -q "Surface pressure (hPa)" "$work/run.log"

echo "== the README's metoz commands, pasted after scripts/run.sh"
# Every sh block of the README with a metoz query, info or map line, in order.
awk '
  /^```/ { if (inside) { if (keep) printf "%s", buf; inside = 0; buf = ""; keep = 0; next }
           if ($0 == "```sh") inside = 1; next }
  inside { buf = buf $0 "\n"; if ($0 ~ /^(metoz (query|info|map) |export PATH=)/) keep = 1 }
' "$src/README.md" > "$work/readme-tool.sh"
grep -q '^metoz query' "$work/readme-tool.sh"
(cd "$src" && bash -euo pipefail "$work/readme-tool.sh") > "$work/readme-tool.out" 2>&1 || {
  tail -n 40 "$work/readme-tool.out" >&2
  echo "the README's metoz commands failed" >&2
  exit 1
}
[ -s "$src/press.png" ] || { echo "the README's map command wrote no press.png" >&2; exit 1; }

echo "== the README's C example: install, compile, run"
block "$src/README.md" "pressure.c: surface pressure" > "$src/pressure.c"
block "$src/README.md" 'cmake --install build --prefix "$HOME/metoz"' > "$work/readme-c.sh"
cat "$work/readme-c.sh"
(cd "$src" && bash -euo pipefail "$work/readme-c.sh") > "$work/readme-c.out" 2> "$work/readme-c.err" || {
  cat "$work/readme-c.err" >&2
  echo "the README's C example failed" >&2
  exit 1
}
cat "$work/readme-c.out"
[ "$(grep -c ' hPa (flag 0)$' "$work/readme-c.out")" = 2 ] || { echo "unexpected output" >&2; exit 1; }

for f in include/metoz.h include/metoz_context.h include/metoz_version.h include/genutil.h bin/metoz lib/libmetoz.so lib/pkgconfig/metoz.pc \
         lib/cmake/metoz/metozConfig.cmake; do
  [ -e "$prefix/$f" ] || { echo "missing $prefix/$f" >&2; exit 1; }
done
# The soname carries the major version.
soname="$(objdump -p "$prefix/lib/libmetoz.so" | awk '/SONAME/ {print $2}')"
[ "$soname" = "libmetoz.so.0" ] || { echo "unexpected soname '$soname'" >&2; exit 1; }
"$prefix/bin/metoz" --version
sample="$HOME/metoz-sample"
[ -f "$sample/climatology.hdf" ] || "$prefix/bin/metoz" sample "$sample" > /dev/null

echo "== find_package(metoz)"
cmake -S "$src/tests/consumer" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" > "$work/configure.log"
cmake --build "$work/cmake-build" > "$work/build.log"
"$work/cmake-build/consumer" "$sample"

echo "== pkg-config metoz"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
pkg-config --exists --print-errors "metoz >= 0.1"
# shellcheck disable=SC2046
"$cc" -o "$work/consumer-pc" "$src/tests/consumer/consumer.c" $(pkg-config --cflags --libs metoz) \
  -Wl,-rpath,"$(pkg-config --variable=libdir metoz)"
"$work/consumer-pc" "$sample"

if command -v gfortran > /dev/null; then
  echo "== the Fortran example of bindings/README.md"
  for f in include/metoz_f.mod lib/libmetoz_f.so; do
    [ -e "$prefix/$f" ] || { echo "missing $prefix/$f" >&2; exit 1; }
  done
  mkdir -p "$work/fortran"
  block "$src/bindings/README.md" "pressure.f90: surface pressure" > "$work/fortran/pressure.f90"
  block "$src/bindings/README.md" "gfortran -I" > "$work/readme-f.sh"
  cat "$work/readme-f.sh"
  (cd "$work/fortran" && bash -euo pipefail "$work/readme-f.sh") > "$work/readme-f.out" 2>&1 || {
    cat "$work/readme-f.out" >&2
    echo "the Fortran example failed" >&2
    exit 1
  }
  cat "$work/readme-f.out"
  [ "$(grep -c ' hPa (flag 0)$' "$work/readme-f.out")" = 2 ] || { echo "unexpected output" >&2; exit 1; }
  # Both examples print the same values.
  diff <(grep ' hPa ' "$work/readme-c.out") <(grep ' hPa ' "$work/readme-f.out")

  echo "== the context example of bindings/README.md (CF netCDF and GRIB2)"
  block "$src/bindings/README.md" "context.f90: pressure and ozone" > "$work/fortran/context.f90"
  block "$src/bindings/README.md" "gfortran -I\"\$PREFIX/include\" context.f90" > "$work/readme-fc.sh"
  cat "$work/readme-fc.sh"
  (cd "$work/fortran" && bash -euo pipefail "$work/readme-fc.sh") > "$work/readme-fc.out" 2>&1 || {
    cat "$work/readme-fc.out" >&2
    echo "the Fortran context example failed" >&2
    exit 1
  }
  cat "$work/readme-fc.out"
  [ "$(grep -c ' (flag 0)' "$work/readme-fc.out")" = 8 ] || { echo "unexpected output" >&2; exit 1; }
  # Its pressure at 45.5N 7.25E is the tool's on the same file and instant.
  tool_press="$("$prefix/bin/metoz" query --param press --time 2024-03-15T03:00Z \
    --files "$sample/era5.nc" --grid 45.5:45.5:1,7.25:7.25:1 --quiet | awk -F, 'NR == 2 { printf "%.2f", $3 }')"
  grep -q "^era5.nc 45.50 7.25: $tool_press hPa (flag 0)" "$work/readme-fc.out" ||
    { echo "the context example's pressure differs from metoz query's ($tool_press)" >&2; exit 1; }
else
  echo "== no gfortran: the Fortran example is not tried"
fi
if /usr/bin/python3 -c 'import numpy' 2> /dev/null; then
  echo "== the Python package as the READMEs import it, on the installed library"
  (cd "$src" && PYTHONPATH=python METOZ_LIBRARY="$prefix/lib/libmetoz.so.0" /usr/bin/python3 -B -c '
import datetime, sys, metoz
value, diff, flag = metoz.get_ancillary([45.5, -12.25], [7.25, 130.5], datetime.date(2024, 3, 15),
                                        sys.argv[1], "press")
for v, f in zip(value, flag):
    print(f"{v:.2f} hPa (flag {f})")
assert list(flag) == [0, 0]
' "$sample/climatology.hdf")
fi
echo "== consumer test passed"
