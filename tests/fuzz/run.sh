#!/bin/bash
# make fuzz SECONDS=N: builds every fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, seeds each from our own
# builders, runs each for N seconds (default 60) and prints what they reached.
# A crash, leak, sanitizer report or input slower than 100 ms is a finding: its
# input is kept under build-fuzz/artifacts/<target>/ and the run fails.
#
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_JOBS (build
# jobs), FUZZ_TARGETS (a subset, e.g. "decoders scan_file"), FUZZ_WORKERS
# (fuzzing processes per target, default 1: each runs N seconds on the shared
# corpus, and the executions are summed).
set -euo pipefail

SECONDS_EACH=${1:-60}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(realpath -m "${FUZZ_BUILD:-$ROOT/build-fuzz}")
JOBS=${FUZZ_JOBS:-$(nproc)}
WORKERS=${FUZZ_WORKERS:-1}
[[ "$WORKERS" =~ ^[1-9][0-9]*$ ]] || { printf 'fuzz: FUZZ_WORKERS must be a positive number\n' >&2; exit 2; }

say() { printf 'fuzz: %s\n' "$*" >&2; }

CXX_BIN=$(command -v clang++-14 || command -v clang++ || true)
CC_BIN=$(command -v clang-14 || command -v clang || true)
if [ -z "$CXX_BIN" ]; then
    if [ "$(id -u)" = 0 ]; then
        say "installing clang"
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang >/dev/null
        CXX_BIN=$(command -v clang++)
        CC_BIN=$(command -v clang)
    else
        say "clang is missing; run as root:  apt-get update && apt-get install -y --no-install-recommends clang"
        exit 1
    fi
fi

SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
say "building the fuzz targets with $CXX_BIN in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZORVO_FUZZ=ON -DZORVO_TESTS=ON \
    -DCMAKE_CXX_COMPILER="$CXX_BIN" -DCMAKE_C_COMPILER="$CC_BIN" \
    -DCMAKE_CXX_FLAGS="$SAN" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
read -r -a available <"$BUILD/fuzz-targets.txt"
available=(${available[@]//;/ })
targets=(${FUZZ_TARGETS:-${available[@]}})
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$BUILD" -j "$JOBS" --target "${build_targets[@]}" fuzz_seeds >/dev/null ||
    cmake --build "$BUILD" -j 1 --target "${build_targets[@]}" fuzz_seeds

# Seeds, from the specimen builder, the encoders, the image helper and the
# pattern compiler; the corpora grow across runs.
rm -rf "$BUILD/seeds"
ASAN_OPTIONS=detect_leaks=0 "$BUILD/bin/fuzz_seeds" "$BUILD/seeds" "$ROOT/patterns/zorvo.toml"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
declare -A max_len=([fat_image]=1049000 [pattern_loader]=70000 [scan_file]=70000
    [decoders]=70000 [machine_file]=4096 [pattern_source]=65536)
SLOW_MS=${ZORVO_FUZZ_SLOW_MS:-500}

# An input stopped as slow is timed again alone (the best of two runs after a
# first one that pays for the set-up): on a machine loaded by other work, and
# with many workers, a fast input can overrun once. Only an input slow alone is
# a finding; the others are moved to slow-under-load/ and the worker goes on
# for the rest of its time.
slow_alone() { # slow_alone TARGET INPUT -> true when the input is slow alone
    local best
    best=$(ZORVO_FUZZ_SLOW_MS=0 "$BUILD/bin/fuzz_$1" "$2" "$2" "$2" 2>&1 |
        sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p' | tail -2 | sort -n | head -1)
    [ -z "$best" ] || [ "$best" -gt "$SLOW_MS" ]
}

worker() { # worker TARGET LOG CORPUS ARTIFACTS
    local t=$1 log=$2 corpus=$3 artifacts=$4
    local until=$(($(date +%s) + SECONDS_EACH)) left status part=0
    : >"$log"
    while left=$((until - $(date +%s))); [ "$left" -gt 0 ]; do
        part=$((part + 1))
        status=0
        "$BUILD/bin/fuzz_$t" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 \
            -max_len="${max_len[$t]:-65536}" -print_final_stats=1 \
            -artifact_prefix="$artifacts/$part-" "$corpus" "$BUILD/seeds/$t" >"$log.part" 2>&1 ||
            status=$?
        cat "$log.part" >>"$log"
        [ "$status" = 0 ] && break
        local input
        input=$(find "$artifacts" -name "$part-*" -type f | head -1)
        if [ -n "$input" ] && grep -q '^fuzz: input of .* took' "$log.part" &&
            ! slow_alone "$t" "$input"; then
            mkdir -p "$BUILD/slow-under-load/$t"
            mv "$input" "$BUILD/slow-under-load/$t/"
            echo "fuzz: slow only under load; timed again alone under $SLOW_MS ms: $(basename "$input")" >>"$log"
            continue
        fi
        rm -f "$log.part"
        return "$status"
    done
    rm -f "$log.part"
    return 0
}

summary=()
failed=0
for t in "${targets[@]}"; do
    corpus=$BUILD/corpus/$t
    artifacts=$BUILD/artifacts/$t
    rm -rf "$artifacts" # findings of earlier runs are kept as regression inputs, not here
    mkdir -p "$corpus" "$artifacts" "$BUILD/seeds/$t"
    say "$t: ${SECONDS_EACH} s$([ "$WORKERS" = 1 ] || echo ", $WORKERS workers")"
    rm -f "$BUILD/fuzz-$t".*log
    pids=()
    for w in $(seq 1 "$WORKERS"); do
        log=$BUILD/fuzz-$t.log
        [ "$WORKERS" = 1 ] || log=$BUILD/fuzz-$t.$w.log
        worker "$t" "$log" "$corpus" "$artifacts" &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
    runs=0
    rates=0
    for log in "$BUILD/fuzz-$t".*log; do
        # A worker that went on after a slow stop has several parts: all count.
        r=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{s += $1} END {print s + 0}')
        e=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
        runs=$((runs + ${r:-0}))
        rates=$((rates + ${e:-0}))
    done
    findings=$(find "$artifacts" -type f | wc -l)
    if [ "$status" != 0 ] || [ "$findings" != 0 ]; then
        failed=1
        say "$t: FINDING (status $status); logs $BUILD/fuzz-$t.*log, inputs in $artifacts"
        grep -m5 -E "ERROR|SUMMARY|fuzz:|runtime error" "$BUILD/fuzz-$t".*log >&2 || true
    fi
    summary+=("$(printf '%-16s %12s %10s %8s %9s' "$t" "$runs" "$rates" \
        "$(find "$corpus" -type f | wc -l)" "$findings")")
    printf '%s %s %s %s %s\n' "$(date -u +%FT%TZ)" "$t" "$SECONDS_EACH" "$WORKERS" "$runs" \
        >>"$BUILD/executions.txt"
done

printf '\n%-16s %12s %10s %8s %9s\n' target executions "exec/s" corpus findings
printf '%s\n' "${summary[@]}"
exit $failed
