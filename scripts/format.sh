#!/usr/bin/env bash
# Checks that every tracked C and C++ file is formatted as the repository's
# .clang-format says, with Debian's clang-format 14 (other versions format
# differently). With --fix it formats them instead.
#
#   bash scripts/format.sh          check; lists the files that differ
#   bash scripts/format.sh --fix    clang-format -i on every file
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(clang-format --version)
echo "$version"
if [[ ! $version =~ ^Debian\ clang-format\ version\ 14\. ]]; then
    echo "format.sh: this needs Debian's clang-format 14 (scripts/setup.sh installs it)" >&2
    exit 1
fi

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
    echo "Not formatted (bash scripts/format.sh --fix formats them):" >&2
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u >&2
    exit 1
fi
echo "${#files[@]} files formatted"
