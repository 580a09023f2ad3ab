#!/usr/bin/env bash
# One entry point for people and CI:
#   ./make.sh run            install what is missing, build, start the editor
#   ./make.sh test           install what is missing, build, run every test
#   ./make.sh test-asan      the same tests built with AddressSanitizer + UndefinedBehaviorSanitizer
#   ./make.sh fuzz [SECONDS] build the libFuzzer targets with clang and run each for SECONDS (default 30)
set -euo pipefail
cd "$(dirname "$0")"
jobs=${TARVO_JOBS:-$(nproc)}  # a shared machine may ask for fewer

configure_and_build() { # folder, cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}

run_tests() { # folder
  with_display ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 600
}

case "${1:-}" in
  run)
    scripts/setup.sh
    # Only the editor and what it links: the tests and benchmarks wait for ./make.sh test.
    cmake -S . -B build -G Ninja >/dev/null
    cmake --build build -j "$jobs" --target tarvo-editor
    exec build/tarvo-editor/tarvo-editor
    ;;
  test)
    scripts/setup.sh
    configure_and_build build
    run_tests build
    ;;
  test-asan)
    scripts/setup.sh
    configure_and_build build-asan -DTARVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    ;;
  fuzz)
    seconds=${2:-30}
    scripts/setup.sh
    configure_and_build build-fuzz -DTARVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
    while read -r target corpus; do
      [ -n "$target" ] || continue
      name=$(basename "$target")
      work=build-fuzz/corpus-work/$name
      mkdir -p "$work"
      echo "fuzzing $name for ${seconds}s"
      seeds=()
      [ -d "$corpus" ] && seeds+=("$corpus")
      "$target" -max_total_time="$seconds" -print_final_stats=1 \
        -rss_limit_mb=2048 "$work" "${seeds[@]}" 2>&1 | tail -n 12
      [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz target $name failed"; exit 1; }
    done < build-fuzz/fuzz-targets.txt
    ;;
  *)
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
