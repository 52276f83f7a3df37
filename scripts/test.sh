#!/usr/bin/env bash
# Checks that every source is formatted, then builds everything with warnings as errors and
# runs every test: once in an optimised build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets for a short while under clang's libFuzzer.
# A failing test does not stop the run: the last line counts the tests of all three builds,
# and the exit status is non-zero when any of them failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

configure() {  # build-dir, then extra CMake arguments
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DTOLVANE_WERROR=ON "$@" >/dev/null
}
passed=0
failed=0
status=0
run_tests() {  # build-dir, then extra ctest arguments
  local dir=$1; shift
  local log="$dir/ctest-output.log" result=0 counts
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") 2>&1 | tee "$log" || result=$?
  # ctest ends with "N% tests passed, F tests failed out of T".
  counts=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ -z $counts ]]; then
    echo "== no test summary from ctest in $dir"
    status=1
  else
    local failures=${counts%% *} total=${counts##* }
    failed=$((failed + failures))
    passed=$((passed + total - failures))
  fi
  if [[ $result -ne 0 ]]; then status=1; fi
}

echo "== formatting (clang-format, .clang-format at the root)"
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror

echo "== optimised build"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
run_tests build

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON -DTOLVANE_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan

echo "== libFuzzer build of the archive reader, the verifier and the TGA decoder"
CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_FUZZ=ON \
  -DTOLVANE_GUI=OFF -DTOLVANE_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target archive_fuzzer archive_fuzz_replay verify_fuzzer verify_fuzz_replay \
  tga_fuzzer tga_fuzz_replay entry_fuzzer entry_fuzz_replay
run_tests build-fuzz -R '^(archive|verify|tga|entry)_fuzz_'

echo "$passed passed, $failed failed"
exit "$status"
