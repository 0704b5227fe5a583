#!/usr/bin/env bash
# Installs a metoz build into a scratch prefix, then builds and runs the small
# C program of tests/consumer against the installation twice: through its
# CMake package (find_package(metoz)) and through pkg-config (metoz.pc).
#   scripts/consumer-test.sh BUILD_DIR [WORK_DIR]
# The environment may add compiler and linker flags (CONSUMER_FLAGS, e.g. the
# sanitizer flags of the build) and name the C compiler (CC).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: consumer-test.sh BUILD_DIR [WORK_DIR]}" && pwd)"
work="${2:-$(mktemp -d)}"
cc="${CC:-cc}"
flags="${CONSUMER_FLAGS:-}"
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
for f in include/metoz.h include/metoz_context.h bin/metoz; do
  [ -e "$prefix/$f" ] || { echo "missing $prefix/$f" >&2; exit 1; }
done
libdir="$(dirname "$(find "$prefix" -name 'libmetoz.so.*' -type f | head -n 1)")"
[ -n "$libdir" ] && [ -d "$libdir" ] || { echo "libmetoz.so not installed" >&2; exit 1; }
# The soname carries the major version.
soname="$(objdump -p "$libdir/libmetoz.so" | awk '/SONAME/ {print $2}')"
[ "$soname" = "libmetoz.so.0" ] || { echo "unexpected soname '$soname'" >&2; exit 1; }

echo "== the installed tool writes the sample data"
"$prefix/bin/metoz" sample "$work/sample" > /dev/null
"$prefix/bin/metoz" --version

echo "== find_package(metoz)"
cmake -S "$here/tests/consumer" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" > "$work/configure.log"
cmake --build "$work/cmake-build" > "$work/build.log"
"$work/cmake-build/consumer" "$work/sample"

echo "== pkg-config metoz"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --exists --print-errors "metoz >= 0.1"
# shellcheck disable=SC2046
"$cc" $flags -o "$work/consumer-pc" "$here/tests/consumer/consumer.c" $(pkg-config --cflags --libs metoz) \
  -Wl,-rpath,"$(pkg-config --variable=libdir metoz)"
"$work/consumer-pc" "$work/sample"
echo "== consumer test passed"
