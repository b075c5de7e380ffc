#!/usr/bin/env bash
# Builds the benchmarks in a Release tree (build-bench, or $QUARN_BENCH_BUILD_DIR), runs each one
# inside the private network namespace with repetitions in random order, and prints the medians
# and the ratios we track:
#   main road get/put of LXIDomain through a whole session  vs  a bare keep-alive libcurl handle
#   get/put of LXIDomain through the root object's interface vs  a bare keep-alive libcurl handle
#     and through the implementation object alone
#   the same with the XML method trace on                   vs  with it off
#   Get/SetAttributeViInt32 of LXIDomain through the C API  vs  a bare keep-alive libcurl handle
#   a simulated attribute read through the C API            vs  a plain virtual call
#   pakt::Client get/put of one member                      vs  a bare keep-alive libcurl handle
#   get/put of LXIDomain through a whole session over DDS  vs  a bare Cyclone DDS participant
#                                                           sending the same samples to the peer
#   pakt encode/decode throughput                           vs  memcpy of as many bytes
#                                                           and msgpack-c with the same data
#   Initialize with a 1x, 10x, 100x chassis tree            vs  the same GETs on a bare handle
# then the read rate from several threads (and in one program: through implementation roots of
# their own, through the C API with a session each, or with one session whose lock each read
# takes, with the ratios of the C columns at 2 and 8 threads), the session lock alone (8 threads,
# each holding it 50 us: the hand-over from an unlock to the next owner, and the rate beside that
# of back-to-back holds), the memory decoded pakt values take, the resident
# memory per open session, the cost of one chassis object at each tree size and the memory it
# holds, the time of a DDS Initialize of one node, and the method trace's cost per call.
# Usage: scripts/bench.sh [REPETITIONS] [benchmark arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help)
    cat <<USAGE
usage: scripts/bench.sh [REPETITIONS] [BENCHMARK-ARGUMENTS ...]
Builds the benchmarks in a Release tree and runs each REPETITIONS times (default 10) in random
order inside the private network namespace, then prints medians, ratios, read rates and memory.
  build tree    \$QUARN_BENCH_BUILD_DIR, default build-bench
  build type    \$QUARN_BENCH_BUILD_TYPE, default Release
Further arguments go to every benchmark program, e.g. --benchmark_filter=MainRoad.
USAGE
    exit 0 ;;
esac
repetitions=${1:-10}
shift || true
bash scripts/bootstrap.sh
# ccache keys its entries by paths relative to the source tree (debug information names the tree
# relatively too, see CMakeLists.txt), so a cache filled in one clone serves every other.
export CCACHE_BASEDIR="$(pwd -P)"
command -v python3 >/dev/null || { echo "bench: python3 is needed to read the results"; exit 1; }
build=${QUARN_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${QUARN_BENCH_BUILD_TYPE:-Release} \
  -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCH=ON >/dev/null
targets=$(ls bench/bench_*.cpp | xargs -n1 basename | sed 's/\.cpp$//')
cmake --build "$build" --target $targets

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for t in $targets; do
  echo "== $t"
  bash scripts/netns.sh "$build/bench/$t" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$results/$t.json" --benchmark_out_format=json "$@"
done

python3 - "$results" <<'EOF'
import glob, json, os, sys

medians = {}
for path in glob.glob(os.path.join(sys.argv[1], "*.json")):
    with open(path) as f:
        try:
            run = json.load(f)
        except ValueError:  # a program whose benchmarks the filter left out writes nothing
            continue
        for b in run["benchmarks"]:
            if b.get("aggregate_name") == "median":
                medians[b["run_name"]] = b

def ns(name):
    b = medians.get(name)
    if b is None:
        return None
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale

def field(name, key):
    b = medians.get(name)
    return None if b is None else b.get(key)

def text(value, unit=""):
    return "-" if value is None else f"{value:,.0f}{unit}"

rows = []
def ratio_row(label, mine, reference, target, bigger_is_better=False):
    if mine is None or reference is None:
        rows.append((label, text(mine), text(reference), "-", target))
        return
    ratio = mine / reference
    rows.append((label, mine, reference, f"{ratio:.3f}", target))

for what in ("Get", "Put"):
    ratio_row(f"main road {what.lower()}_LXIDomain  (ns)",
              ns(f"BM_MainRoad{what}LXIDomain/real_time"),
              ns(f"BM_BareCurl{what}LXIDomain/real_time"), "<= 1.15")
for what in ("Get", "Put"):
    ratio_row(f"object road {what.lower()}_LXIDomain  (ns)",
              ns(f"BM_ObjectRoad{what}LXIDomain/real_time"),
              ns(f"BM_ObjectBenchBareCurl{what}LXIDomain/real_time"), "<= 1.15")
    ratio_row(f"implementation {what.lower()}_LXIDomain  (ns)",
              ns(f"BM_Implementation{what}LXIDomain/real_time"),
              ns(f"BM_ObjectBenchBareCurl{what}LXIDomain/real_time"), "")
for what, export, target in (("Get", "Get", "<= 1.1"), ("Put", "Set", "<= 1.15")):
    ratio_row(f"C {export}AttributeViInt32 of LXIDomain  (ns)",
              ns(f"BM_CApi{export}LXIDomain/real_time"),
              ns(f"BM_CApiBenchBareCurl{what}LXIDomain/real_time"), target)
def reads(name, threads):
    return field(f"{name}/real_time/threads:{threads}", "items_per_second")
ratio_row("C reads, a session each, 8 threads vs implementation  (/s)",
          reads("BM_CApiReadOwnSessionPerThread", 8),
          reads("BM_CApiBenchImplementationReadOwnSessionPerThread", 8), ">= 0.9")
ratio_row("C reads, one locked session, 2 threads vs 1  (/s)",
          reads("BM_CApiReadLockedSession", 2), reads("BM_CApiReadLockedSession", 1), "")
ratio_row("C reads, one locked session, 8 threads vs 1  (/s)",
          reads("BM_CApiReadLockedSession", 8), reads("BM_CApiReadLockedSession", 1), ">= 0.8")
lock_alone = "BM_SessionLockHandOver/real_time/threads:8"
ratio_row("session lock alone, 8 threads, 50 us holds vs back to back  (/s)",
          field(lock_alone, "items_per_second"),
          None if lock_alone not in medians else 1e6 / 50, "")
ratio_row("C simulated attribute read vs a virtual call  (ns)",
          ns("BM_CApiSimulatedGetLXIDomain/real_time"), ns("BM_PlainVirtualCall"), "")
for what in ("Get", "Put"):
    ratio_row(f"object road {what.lower()}_LXIDomain traced vs not  (ns)",
              ns(f"BM_ObjectRoadTraced{what}LXIDomain/real_time"),
              ns(f"BM_ObjectRoad{what}LXIDomain/real_time"), "")
ratio_row("simulated get_LXIDomain traced vs not  (ns)",
          ns("BM_ObjectSimulatedTracedGetLXIDomain/real_time"),
          ns("BM_ObjectSimulatedGetLXIDomain/real_time"), "")
for what in ("Get", "Put"):
    ratio_row(f"DDS road {what.lower()}_LXIDomain  (ns)",
              ns(f"BM_DdsRoad{what}LXIDomain/real_time"),
              ns(f"BM_BareDds{what}LXIDomain/real_time"), "<= 1.3")
for what in ("Get", "Put"):
    ratio_row(f"pakt::Client {what.lower()} boolean  (ns)",
              ns(f"BM_Client{what}Bool"), ns(f"BM_BareCurl{what}Bool"), "")
samples = {0: "1M reals", 1: "1M integers", 2: "10k mixed members"}
def rate(name):
    value = field(name, "bytes_per_second")
    return None if value is None else value / 1e6
for what in ("Encode", "Decode"):
    for arg, label in samples.items():
        ratio_row(f"{what.lower()} {label} vs memcpy  (MB/s)", rate(f"BM_{what}/{arg}"),
                  rate(f"BM_Memcpy/{arg}"), ">= 0.5" if arg < 2 else "")
for what, theirs in (("Encode", "Pack"), ("Decode", "Unpack")):
    for arg, label in samples.items():
        ratio_row(f"{what.lower()} {label} vs msgpack-c  (MB/s)", rate(f"BM_{what}/{arg}"),
                  rate(f"BM_Msgpack{theirs}/{arg}"), ">= 1.0")

for scale in (1, 10, 100):
    ratio_row(f"Initialize, chassis {scale}x  (us)",
              None if ns(f"BM_InitializeChassis/{scale}/real_time") is None
              else ns(f"BM_InitializeChassis/{scale}/real_time") / 1e3,
              None if ns(f"BM_BareCurlInitializeGets/{scale}/real_time") is None
              else ns(f"BM_BareCurlInitializeGets/{scale}/real_time") / 1e3, "<= 1.2")

print()
header = ("measure", "driver", "reference", "ratio", "target")
cells = [header] + [(r[0], r[1] if isinstance(r[1], str) else text(r[1]),
                     r[2] if isinstance(r[2], str) else text(r[2]), r[3], r[4]) for r in rows]
widths = [max(len(c[i]) for c in cells) for i in range(5)]
for i, c in enumerate(cells):
    print("  ".join(v.ljust(widths[k]) if k == 0 else v.rjust(widths[k]) for k, v in enumerate(c)))
    if i == 0:
        print("  ".join("-" * w for w in widths))

print("\nreads of LXIDomain per second")
for threads in (1, 2, 4, 8):
    rate = field(f"BM_ReadOwnSessionPerThread/real_time/threads:{threads}", "items_per_second")
    print(f"  {threads} thread(s), a session each   {text(rate)}")
rate = field("BM_ReadSharedSession/real_time/threads:4", "items_per_second")
errors = field("BM_ReadSharedSession/real_time/threads:4", "errors")
print(f"  4 threads, one session        {text(rate)}  (errors: {text(errors)})")

print("\nreads of LXIDomain per second in one program (bench_capi)")
print(f"  {'threads':>7}  {'implementation, a root each':>27}  {'C, a session each':>17}  "
      f"{'C, one session locked around each read':>38}")
for threads in (1, 2, 4, 8):
    imp = reads("BM_CApiBenchImplementationReadOwnSessionPerThread", threads)
    own = reads("BM_CApiReadOwnSessionPerThread", threads)
    locked = reads("BM_CApiReadLockedSession", threads)
    print(f"  {threads:>7}  {text(imp):>27}  {text(own):>17}  {text(locked):>38}")

handover = field(lock_alone, "handover_median_ns")
p90 = field(lock_alone, "handover_p90_ns")
print(f"\nsession lock alone, 8 threads holding it 50 us: hand-over median "
      f"{'-' if handover is None else f'{handover / 1e3:.1f}'} us (target <= 10), 90th percentile "
      f"{'-' if p90 is None else f'{p90 / 1e3:.1f}'} us")

print("\nmemory of decoded pakt values")
resident = field("BM_ResidentAfterDecodingReals/iterations:1", "resident_per_payload")
print(f"  1M reals: resident memory / 8 MB of numbers   "
      f"{'-' if resident is None else f'{resident:.3f}'}  (target <= 1.5)")
hostile = {0: "[[][]...]", 1: "[~~...]", 2: "[[~][~]...]", 3: "['a''a'...]", 4: "[{^~}{^~}...]"}
for arg, label in hostile.items():
    name = f"BM_HostileBodyMemory/{arg}/iterations:1"
    per_byte = field(name, "heap_per_input_byte")
    decoded = field(name, "decoded")
    outcome = "-" if decoded is None else ("decoded" if decoded else "refused by the budget")
    print(f"  1 MB of {label:<15} heap per input byte "
          f"{'-' if per_byte is None else f'{per_byte:5.2f}'}  ({outcome}; target <= 16 + 1 MiB)")

print("\nInitialize per chassis object (driver, and the bare GETs)")
for scale in (1, 10, 100):
    objects = field(f"BM_InitializeChassis/{scale}/real_time", "objects")
    gets = field(f"BM_InitializeChassis/{scale}/real_time", "gets")
    mine = ns(f"BM_InitializeChassis/{scale}/real_time")
    bare = ns(f"BM_BareCurlInitializeGets/{scale}/real_time")
    if objects:
        print(f"  {scale:>3}x  {text(objects)} objects, {text(gets)} GETs   "
              f"{text(None if mine is None else mine / objects, ' ns')} per object"
              f"   (bare {text(None if bare is None else bare / objects, ' ns')})")
memory = "BM_MemoryPerChassisObject/iterations:1/real_time"
print(f"memory per chassis object   heap {text(field(memory, 'heap_per_object'), ' B')}, "
      f"resident {text(field(memory, 'rss_per_object'), ' B')}")

print("\nDDS Initialize and Close of one node")
for arg, label in ((0, "the default waits"), (1, "waits ended at the match")):
    value = ns(f"BM_DdsInitializeOneNode/fast_waits:{arg}/iterations:1/real_time")
    print(f"  with {label:<26} {text(None if value is None else value / 1e6, ' ms')}")

traced = ns("BM_ObjectSimulatedTracedGetLXIDomain/real_time")
plain = ns("BM_ObjectSimulatedGetLXIDomain/real_time")
print(f"\ncost of the XML method trace per call (simulated get_LXIDomain)   "
      f"{text(None if traced is None or plain is None else traced - plain, ' ns')}")

per = field("BM_ResidentMemoryOfOpenSessions/100/iterations:1/real_time", "rss_per_session")
print(f"\nresident memory per open session (100 open)   {text(None if per is None else per / 1024, ' KiB')}")
EOF
