# Sourced by run.sh and test.sh: the one way both configure a build directory, so that the
# optimised build one of them made is the build the other uses, without rebuilding.
# Paths are taken from the repository root, wherever the caller runs.
tolvane_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

configure() {  # build-dir (below the root unless absolute), then extra CMake arguments
  local dir=$1; shift
  [[ $dir = /* ]] || dir=$tolvane_root/$dir
  cmake -S "$tolvane_root" -B "$dir" -G Ninja -DTOLVANE_WERROR=ON "$@" >/dev/null
}

configure_optimised() {  # build-dir
  configure "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo
}
