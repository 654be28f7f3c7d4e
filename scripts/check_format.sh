#!/usr/bin/env bash
# Checks, without changing anything, that every tracked C and C++ source under
# src/, tests/, bench/ and examples/ is formatted as .clang-format says.
# Prints the files that are not and exits 1 when there are any; exits 0 with a
# note when clang-format is not installed (Debian package: clang-format).
#
# To format a file: clang-format -i FILE
set -uo pipefail
here=${BASH_SOURCE[0]}
case $here in */*) here=${here%/*} ;; *) here=. ;; esac
cd "$here/.." || exit 2

formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "clang-format not found: skipped"
  exit 0
fi
if [ ! -f .clang-format ]; then
  echo "check_format: .clang-format missing at the top of the tree" >&2
  exit 2
fi
if ! listing=$(git ls-files -z -- 'src/*.h' 'src/*.cpp' 'src/*.c' 'tests/*.h' 'tests/*.cpp' 'tests/*.c' \
    'bench/*.h' 'bench/*.cpp' 'bench/*.c' 'examples/*.h' 'examples/*.cpp' 'examples/*.c' 2>/dev/null | tr '\0' '\n'); then
  # A source tree without its history (an unpacked archive): nothing lists
  # the tracked files.
  echo "not a git checkout: skipped"
  exit 0
fi

"$formatter" --version
files=()
while IFS= read -r file; do
  [ -n "$file" ] || continue
  # A tracked file removed from the working tree (a move not yet committed).
  [ -f "$file" ] || continue
  files+=("$file")
done <<<"$listing"
checked=${#files[@]}
bad=()
if [ "$checked" -gt 0 ]; then
  # One formatter process per hundred files: starting it costs far more
  # than checking a file. Every misformatted place is reported as
  # "FILE:LINE:COL: error: ..."; anything else that fails is printed whole.
  report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 100 "$formatter" --style=file --dry-run --Werror 2>&1)
  status=$?
  mapfile -t bad < <(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9][0-9]*:[0-9][0-9]*: error: .*/\1/p' | sort -u)
  if [ "$status" -ne 0 ] && [ ${#bad[@]} -eq 0 ]; then
    printf '%s\n' "$report" >&2
    echo "check_format: $formatter failed" >&2
    exit 2
  fi
fi

if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted (${#bad[@]} of $checked files):"
  printf '  %s\n' "${bad[@]}"
  echo "see the differences with: clang-format --style=file --dry-run FILE"
  exit 1
fi
echo "all $checked files formatted"
exit 0
