#!/usr/bin/env bash
# brindle's search, side by side in one run: bench_brindle_search of BUILD_DIR and, when
# given, of BEFORE_DIR (a build of an earlier commit, whose benchmarks are the one-group,
# five-group and empty refreshes at 100,000 contacts), in turn, round after round, so that
# a busy spell of the machine falls on both alike. Prints the medians of every round and
# the ratios before / after of the same round.
#
#   bench/brindle_search_bench.sh BUILD_DIR [BEFORE_DIR]      # BRINDLE_BENCH_ROUNDS (3)
set -euo pipefail
BUILD=$(cd "$1" && pwd)
BEFORE=${2:+$(cd "$2" && pwd)}
ROUNDS=${BRINDLE_BENCH_ROUNDS:-3}
WORK=$(mktemp -d /tmp/brindle-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
args=(--benchmark_min_time=0.1 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json)
for r in $(seq "$ROUNDS"); do
  "$BUILD/bin/bench_brindle_search" --benchmark_filter='Key|Swipe|Empty|MakeIndex' "${args[@]}" \
    > "$WORK/after$r.json" 2>/dev/null
  if [ -n "$BEFORE" ]; then
    "$BEFORE/bin/bench_brindle_search" --benchmark_filter=SearchRefresh "${args[@]}" > "$WORK/before$r.json" 2>/dev/null
  fi
done
/usr/bin/python3 - "$WORK" "$ROUNDS" <<'PY'
import json, os, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
def medians(path):
    if not os.path.exists(path):
        return {}
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"]] = (b["real_time"], b["cpu_time"], b.get("results", 0))
    return out
after = [medians(f"{work}/after{r}.json") for r in range(1, rounds + 1)]
before = [medians(f"{work}/before{r}.json") for r in range(1, rounds + 1)]
print("%-28s %s" % ("median of 5 (ms, wall / cpu)", "  ".join("round %d" % r for r in range(1, rounds + 1))))
for name in list(after[0]) + (list(before[0]) if before[0] else []):
    rows = [a.get(name) or b.get(name) for a, b in zip(after, before)]
    label = name if name in after[0] else "before " + name
    print("%-28s %s   results %d" % (label, "  ".join("%6.3f / %6.3f" % (w, c) for w, c, _ in rows), rows[0][2]))
pairs = [("BM_SearchRefresh_OneGroup", "BM_FirstKey/100000"),
         ("BM_SearchRefresh_FiveGroups", "BM_FiveKeysAtOnce/100000"),
         ("BM_SearchRefresh_FiveGroups", "BM_FifthKey/100000"),
         ("BM_SearchRefresh_Empty", "BM_EmptySearch/100000")]
if before[0]:
    print("ratios before / after, per round (wall; cpu)")
    for old, new in pairs:
        w = [b[old][0] / a[new][0] for a, b in zip(after, before)]
        c = [b[old][1] / a[new][1] for a, b in zip(after, before)]
        print("  %-28s / %-26s %s;  %s" % (old, new, " ".join("%.0f" % x for x in w), " ".join("%.0f" % x for x in c)))
PY
