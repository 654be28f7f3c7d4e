#!/usr/bin/env bash
# Compares the pixels two versions of the library draw, scene by scene.
#
#   scripts/scene-digest-compare.sh [--keep DIR] OLD NEW [-- DIGEST OPTIONS...]
#
# OLD and NEW are each either a built scene digest program (e.g.
# build/release/bench/zentrova_scene_digest) or a library build directory
# holding libzentrova.so (e.g. build/release, after
# `cmake --build build/release --target zentrova`). For a build directory the
# digest program is compiled from this checkout's bench/scene_digest.cpp
# against that library, with the same compiler and flags for both, so only
# the library differs. Options after `--` go to both runs (e.g. --scenes 500).
#
# Prints how many scenes differ and the first of them, and exits 0 when every
# line is the same, 1 on any difference, 2 when something could not be built
# or run. --keep DIR keeps both outputs (old.txt, new.txt) in DIR.
set -euo pipefail
export LC_ALL=C

here="$(cd "$(dirname "$0")/.." && pwd)"
source_file="$here/bench/scene_digest.cpp"
cxx="${CXX:-c++}"
keep=""

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --keep) [[ $# -ge 2 ]] || usage; keep="$2"; shift 2 ;;
    --) shift; break ;;
    -h|--help) usage ;;
    *) args+=("$1"); shift ;;
  esac
done
[[ ${#args[@]} -eq 2 ]] || usage
digest_options=("$@")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Prints the path of a digest program for OLD or NEW, building it if needed.
digest_program() {
  local what="$1" name="$2"
  if [[ -f "$what" && -x "$what" ]]; then
    echo "$(cd "$(dirname "$what")" && pwd)/$(basename "$what")"
    return
  fi
  if [[ ! -d "$what" ]]; then
    echo "scene-digest-compare: $what is neither a program nor a directory" >&2
    return 2
  fi
  local dir lib_dir="" include=""
  dir="$(cd "$what" && pwd)"
  for candidate in "$dir" "$dir/lib"; do
    if [[ -e "$candidate/libzentrova.so" ]]; then lib_dir="$candidate"; break; fi
  done
  if [[ -z "$lib_dir" ]]; then
    echo "scene-digest-compare: no libzentrova.so in $dir (cmake --build $dir --target zentrova)" >&2
    return 2
  fi
  # The public headers of the tree the library was built from.
  if [[ -f "$dir/CMakeCache.txt" ]]; then
    local source_dir
    source_dir="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")"
    [[ -n "$source_dir" && -f "$source_dir/include/VG/openvg.h" ]] && include="$source_dir/include"
  fi
  [[ -n "$include" ]] || include="$here/include"
  local program="$work/digest-$name"
  if ! "$cxx" -O2 -std=c++20 -I"$include" "$source_file" -L"$lib_dir" -lzentrova -Wl,-rpath,"$lib_dir" \
      -o "$program" >&2; then
    echo "scene-digest-compare: could not build the digest against $lib_dir" >&2
    return 2
  fi
  echo "$program"
}

old_program="$(digest_program "${args[0]}" old)" || exit 2
new_program="$(digest_program "${args[1]}" new)" || exit 2

run() {
  local program="$1" out="$2" start ms
  start=$(date +%s%N)
  if ! "$program" "${digest_options[@]}" >"$out"; then
    echo "scene-digest-compare: $program failed" >&2
    exit 2
  fi
  ms=$((($(date +%s%N) - start) / 1000000))
  printf '%s: %d lines in %d.%03d s\n' "$program" "$(wc -l <"$out")" $((ms / 1000)) $((ms % 1000))
}
run "$old_program" "$work/old.txt"
run "$new_program" "$work/new.txt"
if [[ -n "$keep" ]]; then
  mkdir -p "$keep"
  cp "$work/old.txt" "$work/new.txt" "$keep/"
fi

if cmp -s "$work/old.txt" "$work/new.txt"; then
  echo "identical: $(tail -n 1 "$work/new.txt")"
  exit 0
fi

# Scene lines side by side: "scene N: old new" for each that differs.
join -j1 -t' ' \
  <(sed -n 's/^scene \([0-9]*\): /\1 /p' "$work/old.txt" | sort -k1,1) \
  <(sed -n 's/^scene \([0-9]*\): /\1 /p' "$work/new.txt" | sort -k1,1) |
  awk '$2 != $3' | sort -n >"$work/differing.txt" || true
count=$(wc -l <"$work/differing.txt")
echo "DIFFERENT: $count scene(s) differ"
if [[ $count -gt 0 ]]; then
  echo "first differing scenes (scene, old digest, new digest):"
  head -n 20 "$work/differing.txt" | sed 's/^/  /'
  first=$(head -n 1 "$work/differing.txt" | cut -d' ' -f1)
  echo "redraw one with: PROGRAM --only $first --ppm scene-$first.pam (for old and new)"
fi
if [[ $(wc -l <"$work/old.txt") -ne $(wc -l <"$work/new.txt") ]]; then
  echo "the outputs have different numbers of lines:"
  diff "$work/old.txt" "$work/new.txt" | head -n 10 || true
fi
[[ -n "$keep" ]] && echo "outputs kept in $keep"
exit 1
