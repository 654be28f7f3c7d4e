#!/usr/bin/env bash
# Builds the library twice, optimised and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

for variant in release sanitize; do
  dir=build/$variant
  if [ "$variant" = sanitize ]; then
    # The benchmarks are never run by the tests: the optimised build
    # compiles them, the sanitised one leaves them out.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTROVA_SANITIZE=ON -DZENTROVA_BENCHMARKS=OFF
  else
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$dir" -j "$jobs"
  echo "== tests: $variant build"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
