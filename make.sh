#!/usr/bin/env bash
# One entry point for people and CI:
#   ./make.sh run            install what is missing, build, start the editor
#   ./make.sh test           install what is missing, build, run every test
#   ./make.sh test-asan      the same tests built with AddressSanitizer + UndefinedBehaviorSanitizer
#   ./make.sh fuzz [SECONDS] build the libFuzzer targets with clang and run each for SECONDS (default 30)
#   ./make.sh windows        cross-build the Windows x64 program: dist/tarvo-windows-x64.zip
#   ./make.sh test-windows   cross-build the tests for Windows and run them under wine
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

# The Windows build: mingw-w64 with the third-party sources it compiles itself, kept in the folder.
configure_windows() {
  scripts/setup.sh windows
  scripts/fetch-windows-sources.sh build-windows/third_party
  cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.toolchain.cmake >/dev/null
}

# One wine prefix in the build folder, a wineserver that stays up for the whole run (a wine start
# then costs a fraction of a second), and no crash debugger, so a test that dies just ends.
run_windows_tests() {
  export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # A server still shutting down from an earlier run would keep the new one from starting.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p
  trap 'wineserver -k || true' EXIT
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d false /f \
    </dev/null >/dev/null 2>&1
  ctest --test-dir build-windows -j "$jobs" --output-on-failure --timeout 600
  echo "screenshots of tarvo.exe under wine: $(ls build-windows/tests/windows/*.png | tr '\n' ' ')"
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
  windows)
    configure_windows
    cmake --build build-windows -j "$jobs" --target tarvo-windows-zip
    mkdir -p dist
    cp build-windows/dist/tarvo-windows-x64.zip dist/
    echo "dist/tarvo-windows-x64.zip"
    ;;
  test-windows)
    configure_windows
    cmake --build build-windows -j "$jobs"
    with_display "$0" windows-ctest
    ;;
  windows-ctest) # the last step of test-windows, on the display that it provides
    run_windows_tests
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
