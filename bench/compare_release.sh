#!/usr/bin/env bash
# The extraction of this build against a previous release's, on the same
# machine and at the same time: the release's own extract_bench is built in
# a git worktree of its commit (outside this checkout), then the two
# programs run in turns, so that a busy machine slows both alike. Prints,
# per case, the median time of each over the rounds and their ratio (this
# build / the release): above 1 this build is slower.
#
#   bench/compare_release.sh [build dir] [release commit] [rounds]
#
# Defaults: ./build (configured with -DYTAV_BENCH=ON), b111fbc, 3 rounds.
# The release's worktree is kept in $YTAV_RELEASE_DIR (default
# ${TMPDIR:-/tmp}/ytav_release_<commit>) for the next run; remove it with
# `git worktree remove`.
set -euo pipefail

root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
build=$(realpath "${1:-$root/build}")
release=${2:-b111fbc}
rounds=${3:-3}
work=${YTAV_RELEASE_DIR:-${TMPDIR:-/tmp}/ytav_release_$release}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if [ ! -e "$work/.git" ]; then
  git -C "$root" worktree add --detach "$work" "$release" >/dev/null
fi
cmake -S "$work" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DYTAV_BENCH=ON >/dev/null
cmake --build "$work/build" -j3 --target extract_bench >/dev/null
cmake --build "$build" -j3 --target extract_bench >/dev/null

now="$build/bench/extract_bench"
old="$work/build/bench/extract_bench"
for ((r = 1; r <= rounds; ++r)); do
  for which in old now; do
    prog=$old
    [ "$which" = now ] && prog=$now
    echo "round $r/$rounds: $which" >&2
    "$prog" --benchmark_filter=BM_Extraction300RowsBy3Columns --benchmark_format=json \
      --benchmark_out="$out/$which.$r.json" --benchmark_out_format=json >/dev/null
  done
done

python3 - "$out" "$rounds" <<'PY'
import json, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
cases = {"0/0": "exclusive, warm", "1/0": "shared, warm", "0/1": "exclusive, cold", "1/1": "shared, cold"}
times = {}
for which in ("old", "now"):
    for r in range(1, rounds + 1):
        with open(f"{out}/{which}.{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                key = b["name"].split("/", 1)[1]
                times.setdefault((which, key), []).append(b["real_time"])
print(f"{'case':18} {'release ms':>11} {'this ms':>9} {'ratio':>6}")
for key, label in cases.items():
    old = statistics.median(times[("old", key)])
    now = statistics.median(times[("now", key)])
    print(f"{label:18} {old:11.2f} {now:9.2f} {now / old:6.2f}")
PY
