#!/usr/bin/env bash
# Salvora's two commands:
#   ./salvora.sh run    install what is missing, build, start the program
#   ./salvora.sh test   install what is missing, build, run every test, then
#                       the tests labelled threads under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

jobs=$(nproc 2>/dev/null || echo 4)
build_dir=${SALVORA_BUILD_DIR:-$root/build/main}
fuzz_dir=${SALVORA_FUZZ_DIR:-$root/build/fuzz}
tsan_dir=${SALVORA_TSAN_DIR:-$root/build/tsan}
# Share ccache hits between checkouts in different folders.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1

setup() {
  bash "$root/scripts/setup-deps.sh"
}

configure_main() {
  local extra=()
  if [ "${1:-}" = with-fuzz ]; then
    extra+=("-DSALVORA_FUZZ_BUILD_DIR=$fuzz_dir")
  fi
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
}

build_main() {
  cmake --build "$build_dir" -j "$jobs"
}

build_fuzzers() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSALVORA_FUZZ=ON >/dev/null
  cmake --build "$fuzz_dir" -j "$jobs" --target salvora_fuzzers
}

# ThreadSanitizer build of the tests labelled "threads": like the fuzz tree,
# only those targets and what they link are built. It is configured as if no
# CUDA toolkit were installed, as on a user's Debian, so that a build without
# one is always checked.
build_tsan() {
  cmake -S "$root" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSALVORA_TSAN=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_CUDAToolkit=ON >/dev/null
  cmake --build "$tsan_dir" -j "$jobs" --target salvora_tsan_tests
}

case "${1:-}" in
  run)
    setup
    configure_main
    build_main
    program="$build_dir/app/Salvora"
    if [ -x "$program" ]; then
      exec "$program" "${@:2}"
    fi
    echo "Salvora's libraries are built in $build_dir; the window is not part of this build yet."
    ;;
  test)
    setup
    build_fuzzers
    build_tsan
    configure_main with-fuzz
    build_main
    mkdir -p "$build_dir/test-tmp" "$tsan_dir/test-tmp"
    status=0
    (cd "$build_dir" && ctest -j "$jobs" --output-on-failure --timeout 900 "${@:2}") || status=1
    echo "ThreadSanitizer run of the tests labelled threads:"
    (cd "$tsan_dir" && ctest -j "$jobs" --output-on-failure --timeout 900 -L threads "${@:2}") || status=1
    exit "$status"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
