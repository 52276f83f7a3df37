#!/usr/bin/env bash
# Checks that every source is formatted, then builds everything with warnings as errors and
# runs every test: once in an optimised build (which also makes the Debian package and checks
# it), once under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a
# short while under clang's libFuzzer, and pak.exe's tests under wine.
# A failing test does not stop the run: the last line counts the tests of all builds, and the
# exit status is non-zero when any of them failed.
# Works from a clone and from an unpacked source tarball alike.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/configure.sh

export QT_QPA_PLATFORM=offscreen
# The number of cores this process may use (taskset limits it), not the machine's.
jobs=$(nproc)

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

# Each stage's heading, and how long the one before it took.
stage_name=
stage_start=$SECONDS
stage() {
  if [[ -n $stage_name ]]; then echo "== $stage_name: $((SECONDS - stage_start)) s"; fi
  stage_name=$1
  stage_start=$SECONDS
  if [[ -n $stage_name ]]; then echo "== $stage_name"; fi
}

# The C++ sources: those git tracks in a clone, every one outside the build directories in a
# tarball (or where git refuses the clone, as for another user's checkout).
list_sources() {
  local top
  if top=$(git rev-parse --show-toplevel 2>/dev/null) && [[ $top -ef . ]] &&
    git ls-files -z '*.h' '*.cpp' 2>/dev/null; then
    return
  fi
  find . \( -path './build*' -o -path './.*' \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print0
}

stage "formatting (clang-format, .clang-format at the root)"
list_sources | xargs -0 clang-format --dry-run --Werror

stage "optimised build"
# The same configuration as scripts/run.sh, so that neither rebuilds what the other built.
configure_optimised build
cmake --build build -j "$jobs"
run_tests build

stage "AddressSanitizer and UndefinedBehaviorSanitizer build"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan

stage "libFuzzer build of the archive reader, the verifier, the entry reader, the search and the TGA decoder"
CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_FUZZ=ON \
  -DTOLVANE_GUI=OFF
cmake --build build-fuzz -j "$jobs" --target archive_fuzzer archive_fuzz_replay verify_fuzzer verify_fuzz_replay \
  tga_fuzzer tga_fuzz_replay entry_fuzzer entry_fuzz_replay search_fuzzer search_fuzz_replay
run_tests build-fuzz -R '^(archive|verify|tga|entry|search)_fuzz_'

# Further stages go here, each as: stage "WHAT IT IS", then a script of its own that builds
# into its own directory, then run_tests on that directory, so that its tests count below.

stage "Windows build of pak (mingw-w64), its tests under wine"
bash scripts/build-windows.sh
run_tests build-windows

stage ""
echo "== all stages on $jobs cores: $SECONDS s"
echo "$passed passed, $failed failed"
exit "$status"
