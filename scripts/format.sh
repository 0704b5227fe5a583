#!/usr/bin/env bash
# Formats the project's C and C++ sources by .clang-format (clang-format 14).
#   scripts/format.sh          rewrites the files in place
#   scripts/format.sh --check  fails, naming the files, if any file would change
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(-i)
if [ "${1:-}" = "--check" ]; then mode=(--dry-run -Werror); fi
git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 clang-format-14 "${mode[@]}"
