#!/usr/bin/env bash
# The project's two commands:
#   bash ytav.sh start [DBDIR [MODE]]   build and start yTAVRIN on the demo database
#   bash ytav.sh test                   build and run every test, then the clang sanitizer and fuzz stage
#                                       (YTAV_SANITIZED=OFF leaves that stage out)
# and, beside them, bash ytav.sh utility [DBDIR [/u]] starts the utility yTAVRINU.
# Both install the Debian packages they need when they are missing.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD="${YTAV_BUILD_DIR:-$ROOT/build}"
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(build-essential g++ cmake ninja-build pkg-config git
          libncurses-dev libpcre2-dev zlib1g-dev libgpm-dev
          libgtest-dev libgmock-dev libbenchmark-dev tmux
          libdbd-xbase-perl python3 python3-dbf libxml2-utils libxml2-dev wget ccache
          libsodium-dev unzip)
# Only the tests need these: LibreOffice's headless calculator and word
# processor open our spreadsheet-XML and word-processing-XML files, so the
# conversion tests prove the files load in a real office program; clang and
# its sanitizer and fuzzer run-times build the sanitized tests and the fuzz
# targets (llvm gives the sanitizers' reports their source lines); clang-format
# checks that new C++ files keep the project's layout.
TEST_PACKAGES=(libreoffice-calc-nogui libreoffice-writer-nogui clang libclang-rt-dev llvm clang-format)

# Installs what PACKAGES and the packages given as arguments lack.
install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# YTAV_WERROR=ON (set by CI) makes a warning in the project's own code an error.
configure() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYTAV_WERROR="${YTAV_WERROR:-OFF}" >/dev/null
}

# Builds the targets with the compiler's output in the log only; on a
# terminal one line shows the progress. A failure shows the errors.
build_quietly() {
  local log=$1
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  local status=0
  # Asked here, not inside $( ), whose standard output is a pipe. The lines
  # are read by the shell itself: an awk may hold a pipe's lines back until
  # it has read a block, which a build gives only after minutes.
  local tty=0
  [ -t 1 ] && tty=1
  cmake --build "$BUILD" -j "$JOBS" "${targets[@]}" 2>&1 | tee "$log" | {
    local line
    while IFS= read -r line; do
      if [ "$tty" = 1 ] && [[ $line =~ ^\[[0-9]+/[0-9]+\] ]]; then printf '\r  %s' "${BASH_REMATCH[0]}"; fi
    done
    if [ "$tty" = 1 ]; then printf '\r\033[K'; fi
  } || status=$?
  if [ "$status" -ne 0 ]; then
    echo "The build failed (the whole log: $log):" >&2
    grep -E -A6 "error|FAILED" "$log" | head -n 60 >&2
    exit "$status"
  fi
}

cmd_start() {
  install_missing
  configure
  echo "Building yTAVRIN (the log: $BUILD/start-build.log) ..."
  build_quietly "$BUILD/start-build.log" yTAVRIN demobuild
  local db="${1:-$ROOT/build/demo-db}"
  local mode="${2:-}"
  if [ $# -eq 0 ] && [ -x "$BUILD/demobuild" ] && [ ! -f "$db/FILES.DBF" ]; then
    "$BUILD/demobuild" "$ROOT/demo" "$db"
  fi
  mkdir -p "$db"
  # The host kind the program reads from OS: a Linux workstation unless the
  # environment already says otherwise (a terminal-server set-up sets LINUX_TS).
  export OS="${OS:-LINUX_WP}"
  exec "$BUILD/yTAVRIN" "$db" ${mode:+"$mode"}
}

# The maintenance utility on the demo database (or DBDIR), started in the
# database directory: its shipped description pack is TMP/TMPB there.
cmd_utility() {
  install_missing
  configure
  echo "Building yTAVRINU (the log: $BUILD/utility-build.log) ..."
  build_quietly "$BUILD/utility-build.log" yTAVRINU demobuild
  local db="${1:-$ROOT/build/demo-db}"
  local arg="${2:-}"
  if [ $# -eq 0 ] && [ -x "$BUILD/demobuild" ] && [ ! -f "$db/FILES.DBF" ]; then
    "$BUILD/demobuild" "$ROOT/demo" "$db"
  fi
  mkdir -p "$db"
  db=$(cd "$db" && pwd)
  export OS="${OS:-LINUX_WP}"
  cd "$db"
  exec "$BUILD/yTAVRINU" "$db" ${arg:+"$arg"}
}

# Every test program once more as a whole, in its own order (a test that
# leans on what another left behind fails here although it passes alone under
# ctest), then shuffled with each of two fixed seeds, so that a failure is
# the same on every run and on any machine (the seed is in the log). Any of
# these passes failing fails the command.
SHUFFLE_SEEDS=(1 4)

run_whole() {
  local extra=$1 tag=$2
  cd "$BUILD/tests"
  # The end-to-end program gains nothing from another order: its tests each
  # start a program of their own.
  find . -maxdepth 1 -type f -name 'test_*' ! -name 'test_*_e2e' -perm -u+x -print0 |
    xargs -0 -P "$JOBS" -I{} sh -c '
      log="$1.$3.log"
      if ! "$1" $2 >"$log" 2>&1; then
        echo "FAILED when run whole $2: $1 (log: $log)"; grep -B2 -A8 "Failure" "$log" | head -n 40; exit 1
      fi' _ {} "$extra" "$tag"
}

run_whole_shuffled() {
  run_whole "" whole
  for seed in "${SHUFFLE_SEEDS[@]}"; do
    run_whole "--gtest_shuffle --gtest_random_seed=$seed" "shuffled$seed"
  done
}

# The unit and interop tests once more, built by clang with AddressSanitizer
# and UndefinedBehaviorSanitizer (any finding fails the test), and the fuzz
# targets of tests/fuzz on the same instrumented libraries.
CLANG_BUILD="$BUILD/clang"
FUZZ_SECONDS=${YTAV_FUZZ_SECONDS:-60}

sanitized_tests() {
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$CLANG_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DYTAV_SANITIZE=ON -DYTAV_FUZZ=ON -DYTAV_E2E=OFF -DYTAV_WERROR="${YTAV_WERROR:-OFF}" >/dev/null
  echo "Building with clang, AddressSanitizer and UndefinedBehaviorSanitizer (the log: $CLANG_BUILD/build.log) ..."
  BUILD="$CLANG_BUILD" build_quietly "$CLANG_BUILD/build.log"
  (cd "$CLANG_BUILD" && ctest -j "$JOBS" -L 'unit|interop' --output-on-failure --timeout 600)
  local fuzzers
  fuzzers=$(cd "$ROOT/tests/fuzz" && ls -- *_fuzz.cpp | sed 's/\.cpp$//')
  run_fuzzers $fuzzers
}

# Each fuzz target for FUZZ_SECONDS on a seed corpus made from the demo
# database, all at once; a crash, a leak or a time-out fails the command.
run_fuzzers() {
  local work="$CLANG_BUILD/fuzz-run"
  rm -rf "$work"
  mkdir -p "$work"
  "$BUILD/demobuild" "$ROOT/demo" "$work/demo-db" >/dev/null
  python3 "$ROOT/tools/fuzz_seeds.py" "$ROOT/demo" "$work/demo-db" "$work/seeds" "$@"
  echo "Fuzzing $# targets for ${FUZZ_SECONDS} s each ..."
  local pids=() names=()
  for f in "$@"; do
    mkdir -p "$work/corpus-$f"
    "$CLANG_BUILD/tests/fuzz/$f" "$work/corpus-$f" "$work/seeds/$f" -max_total_time="$FUZZ_SECONDS" \
      -timeout=30 -print_final_stats=0 -artifact_prefix="$work/$f-" >"$work/$f.log" 2>&1 &
    pids+=($!)
    names+=("$f")
  done
  local failed=0
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "FAILED fuzzing ${names[$i]} (log: $work/${names[$i]}.log):"
      grep -E -A20 "ERROR|SUMMARY|Test unit written" "$work/${names[$i]}.log" | head -n 40
      failed=1
    fi
  done
  return "$failed"
}

cmd_test() {
  install_missing "${TEST_PACKAGES[@]}"
  configure
  cmake --build "$BUILD" -j "$JOBS"
  cd "$BUILD"
  ctest -j "$JOBS" --output-on-failure --timeout 600
  run_whole_shuffled
  # A quick local run may leave the sanitizer stage out; CI never does.
  if [ "${YTAV_SANITIZED:-ON}" != OFF ]; then sanitized_tests; fi
}

case "${1:-}" in
  start) shift; cmd_start "$@" ;;
  test) shift; cmd_test "$@" ;;
  utility) shift; cmd_utility "$@" ;;
  *) echo "usage: bash ytav.sh start [DBDIR [MODE]] | bash ytav.sh test | bash ytav.sh utility [DBDIR [/u]]" >&2; exit 2 ;;
esac
