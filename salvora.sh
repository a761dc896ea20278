#!/usr/bin/env bash
# Salvora's two commands:
#   ./salvora.sh run    install what is missing, build, start the program
#   ./salvora.sh test   install what is missing, build, run every test
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

jobs=$(nproc 2>/dev/null || echo 4)
build_dir=${SALVORA_BUILD_DIR:-$root/build/main}
fuzz_dir=${SALVORA_FUZZ_DIR:-$root/build/fuzz}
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
    configure_main with-fuzz
    build_main
    mkdir -p "$build_dir/test-tmp"
    cd "$build_dir"
    ctest -j "$jobs" --output-on-failure --timeout 900 "${@:2}"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
