#!/bin/bash
# make bench: builds the corpus (once; it is deterministic), measures zrvoscan, the
# floors and the peers side by side with a warm page cache, checks that every
# tool finds the same specimens, and writes the table (Markdown) and the chart (PNG).
#
# Environment: BENCH_BUILD (build folder, default build), BENCH_RUNS (turns of
# timed runs, default 5; the tools that take under a second run three times a
# turn, clamscan and yara once), BENCH_FILES (corpus size, default 20000),
# BENCH_JOBS (parallel build jobs), BENCH_SKIP_PEERS=1 (no clamscan and yara),
# BENCH_LISTING_FILES (names in each listed directory, default 100000).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(realpath -m "${BENCH_BUILD:-$ROOT/build}")
WORK=$BUILD/bench
RUNS=${BENCH_RUNS:-5}
FILES=${BENCH_FILES:-20000}
JOBS=${BENCH_JOBS:-$(nproc)}
UNIFORM=1000 # files in each of the two fixed-size folders
# BENCH_BATCH_IMAGES: the floppy images zrvobatch scans (default 200).
BATCH_IMAGES=${BENCH_BATCH_IMAGES:-200}
BATCH_JOBS=$(nproc)
[ "$BATCH_JOBS" -gt 8 ] && BATCH_JOBS=8

say() { printf 'bench: %s\n' "$*" >&2; }
die() {
    say "$*"
    exit 1
}

# --- tools this script needs besides the build's own ------------------------
need_packages() {
    local missing=""
    command -v clamscan >/dev/null || missing="$missing clamav"
    command -v yara >/dev/null || missing="$missing yara"
    command -v gnuplot >/dev/null || missing="$missing gnuplot-nox"
    command -v mcopy >/dev/null || missing="$missing mtools"
    command -v mkfs.fat >/dev/null || missing="$missing dosfstools"
    command -v sfdisk >/dev/null || missing="$missing fdisk"
    [ -e /usr/include/benchmark/benchmark.h ] || missing="$missing libbenchmark-dev"
    [ -z "$missing" ] && return 0
    local line="apt-get install -y --no-install-recommends$missing"
    if [ "$(id -u)" != 0 ]; then
        say "missing:$missing"
        say "run as root:  apt-get update && $line"
        exit 1
    fi
    say "installing$missing"
    # ClamAV's updater must never fetch a database: only our own is used. Keep it
    # manual and, while installing, keep package scripts from starting services.
    echo "clamav-freshclam clamav-freshclam/autoupdate_freshclam select manual" |
        debconf-set-selections 2>/dev/null || true
    local guard=""
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        guard=/usr/sbin/policy-rc.d
    fi
    if ! DEBIAN_FRONTEND=noninteractive $line >/dev/null 2>&1; then
        apt-get update >/dev/null
        DEBIAN_FRONTEND=noninteractive $line >/dev/null
    fi
    [ -n "$guard" ] && rm -f "$guard"
    return 0
}
need_packages

# --- build -------------------------------------------------------------------
say "building (Release) in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZORVO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" >/dev/null || cmake --build "$BUILD" -j 1
BIN=$BUILD/bin
DIST=$BUILD/dist
for tool in zrvoscan zrvo bench_measure bench_host_floor bench_platform_floor bench_corpus \
    bench_peer_rules bench_table; do
    [ -x "$BIN/$tool" ] || die "$BIN/$tool was not built"
done
for tool in zrvobatch zrvoimg; do
    [ -x "$BIN/$tool" ] || die "$BIN/$tool was not built"
done
SOURCE=$ROOT/patterns/zorvo.toml
[ -f "$SOURCE" ] || die "no pattern source $SOURCE"
PATTERN=$(find "$DIST" -maxdepth 1 -iname 'hvx$ptn.[0-9][0-9][0-9]' | sort | tail -1)
if [ -z "$PATTERN" ] && [ -x "$BIN/zrvoptn" ]; then
    "$BIN/zrvoptn" build "$SOURCE" -o "$DIST" >&2
    PATTERN=$(find "$DIST" -maxdepth 1 -iname 'hvx$ptn.[0-9][0-9][0-9]' | sort | tail -1)
fi
[ -n "$PATTERN" ] || die "no pattern file in $DIST"
mkdir -p "$WORK"

# --- peer rules ------------------------------------------------
"$BIN/bench_peer_rules" "$SOURCE" --clamav "$WORK/zorvo.ndb" --yara "$WORK/zorvo.yar" \
    --signatures "$WORK/signatures.txt" >&2

# --- corpus, built again only when its inputs change -------------------------
stamp=$( (
    sha256sum "$BIN/bench_corpus" "$WORK/signatures.txt"
    echo "$FILES $UNIFORM"
) | sha256sum | cut -d' ' -f1)
if [ "$(cat "$WORK/corpus.stamp" 2>/dev/null)" != "$stamp" ]; then
    say "building the corpus ($FILES files)"
    rm -rf "$WORK/corpus" "$WORK/small" "$WORK/large" "$WORK/empty" "$WORK/hd.img"
    "$BIN/bench_corpus" tree --out "$WORK/corpus" --files "$FILES" \
        --signatures "$WORK/signatures.txt" --manifest "$WORK/manifest.tsv" >&2
    "$BIN/bench_corpus" uniform --out "$WORK/small" --files $UNIFORM --size 2048 --seed 2 >&2
    "$BIN/bench_corpus" uniform --out "$WORK/large" --files $UNIFORM --size 491520 --seed 3 >&2
    mkdir -p "$WORK/empty"

    say "building the FAT16 hard-disk image"
    # One primary FAT16 partition of 2000 MiB with 32 KB clusters from sector 2048.
    truncate -s $((2048 * 512 + 2000 * 1024 * 1024)) "$WORK/hd.img"
    echo 'start=2048, type=6, bootable' | sfdisk -q "$WORK/hd.img"
    mkfs.fat -F 16 -s 64 -S 512 --offset 2048 -h 2048 -n ZORVOBENCH -i 5A0B0C0D \
        "$WORK/hd.img" $((2000 * 1024)) >/dev/null
    (cd "$WORK/corpus" && MTOOLS_SKIP_CHECK=1 mcopy -s -m -Q -i "$WORK/hd.img@@1048576" ./* ::/)
    echo "$stamp" >"$WORK/corpus.stamp"
fi
corpus_bytes=$(du -sb --apparent-size "$WORK/corpus" | cut -f1)

# --- floppy images for zrvobatch, made from the corpus's small files -----------
# 2.88 MB diskettes of 80 files under 32 KB each, in the corpus's sorted order, so
# that the images hold the corpus's mix of programs, packed programs, specimens
# and other files.
BATCH_FILES=80
batch_stamp="$stamp $BATCH_IMAGES $BATCH_FILES $(sha256sum "$BIN/zrvoimg" | cut -d' ' -f1)"
if [ "$(cat "$WORK/batch.stamp" 2>/dev/null)" != "$batch_stamp" ]; then
    say "building $BATCH_IMAGES floppy images for zrvobatch"
    rm -rf "$WORK/batch" && mkdir -p "$WORK/batch"
    (cd "$WORK/corpus" && find . -type f -size -32k | sort) >"$WORK/batch-files.txt"
    [ "$(wc -l <"$WORK/batch-files.txt")" -ge $((BATCH_IMAGES * BATCH_FILES)) ] ||
        die "the corpus has too few small files for $BATCH_IMAGES images"
    for i in $(seq 0 $((BATCH_IMAGES - 1))); do
        args=()
        n=0
        while read -r file; do
            base=${file##*/}
            ext=${base##*.}
            [ "$ext" = "$base" ] && ext=DAT
            args+=(--file "$(printf 'F%02d.%s' $n "${ext^^}")=$WORK/corpus/$file")
            n=$((n + 1))
        done < <(sed -n "$((i * BATCH_FILES + 1)),$(((i + 1) * BATCH_FILES))p" "$WORK/batch-files.txt")
        "$BIN/zrvoimg" floppy "$(printf '%s/batch/D%03d.IMG' "$WORK" $i)" --size 2880 "${args[@]}"
    done
    echo "$batch_stamp" >"$WORK/batch.stamp"
fi
batch_inputs=("$WORK"/batch/*.IMG)

# --- machines ----------------------------------------------------------------
machine() { # machine FILE DRIVE-C-VALUE
    cat >"$1" <<EOF
# The benchmark machine: A: the distribution folder, C: the corpus.
start = 'A:\\'
[drives]
A = { folder = "$DIST" }
C = $2
EOF
}
machine "$WORK/folder.toml" "{ folder = \"$WORK/corpus\" }"
machine "$WORK/image.toml" "{ image = \"$WORK/hd.img\", partition = 1 }"
machine "$WORK/small.toml" "{ folder = \"$WORK/small\" }"
machine "$WORK/large.toml" "{ folder = \"$WORK/large\" }"
machine "$WORK/empty.toml" "{ folder = \"$WORK/empty\" }"

# --- measurements --------------------------------------------------------------
RESULTS=$WORK/results.tsv
OUT=$WORK/out
rm -f "$RESULTS"
rm -rf "$OUT"
mkdir -p "$OUT"
# Every tool runs once to warm the cache, then the tools take turns, so that a
# busy moment of the machine falls on all of them alike: in each turn the tools
# that take under a second run three times, the peers once, one run of each tool
# after the other, so that the runs of two tools compared are a moment apart.
tools=() # RUNS A TURN|LABEL|ARGUMENTS FOR bench_measure, '|'-separated
add() { # add RUNS LABEL [--env X=Y] -- COMMAND...
    local IFS='|'
    tools+=("$*")
}
add 3 host-floor/folder -- "$BIN/bench_host_floor" "$WORK/corpus"
add 3 host-floor-find/folder -- "$BIN/bench_host_floor" --find "$WORK/corpus"
add 3 host-floor-confined/folder -- "$BIN/bench_host_floor" --confined "$WORK/corpus"
add 3 platform-floor/folder --env ZORVO_MACHINE="$WORK/folder.toml" -- \
    "$BIN/bench_platform_floor" 'C:\'
add 3 platform-floor/image --env ZORVO_MACHINE="$WORK/image.toml" -- \
    "$BIN/bench_platform_floor" 'C:\'
for m in folder image small large empty; do
    add 3 zrvoscan/$m --env ZORVO_MACHINE="$WORK/$m.toml" -- "$BIN/zrvoscan" C: /S /A -NM -NB
done
# ZRVO, headless, scans C: from its scan form as a user would: item 2, drive C,
# subdirectories, no questions, No change, no report (the corpus stays as it is).
zrvo_keys() { # zrvo_keys REPORT(Y/N)
    echo "2 ENTER C TAB TAB N N $1 ENTER SPACE ENTER ESC ESC"
}
for m in folder image; do
    mkdir -p "$WORK/screens-$m"
    add 3 zrvo/$m --env ZORVO_MACHINE="$WORK/$m.toml" --env ZORVO_SCREEN="$WORK/screens-$m" \
        --env ZORVO_KEYS="$(zrvo_keys N)" -- "$BIN/zrvo"
done
if [ "${BENCH_SKIP_PEERS:-0}" != 1 ]; then
    add 1 clamscan/folder -- clamscan -r -i --no-summary -d "$WORK/zorvo.ndb" "$WORK/corpus"
    add 1 yara/folder -- yara -r -p 1 "$WORK/zorvo.yar" "$WORK/corpus"
fi
# zrvobatch over the images on one worker and on N (the cores, at most 8).
add 3 zrvobatch/j1 -- "$BIN/zrvobatch" -A -j 1 "${batch_inputs[@]}"
add 3 "zrvobatch/j$BATCH_JOBS" -- "$BIN/zrvobatch" -A -j "$BATCH_JOBS" "${batch_inputs[@]}"
say "measuring: a warm-up run of each tool, then $RUNS turns of timed runs (single-threaded)"
cat "$WORK/hd.img" >/dev/null # warm the page cache for the image too
for turn in $(seq 1 "$RUNS"); do
    say "turn $turn of $RUNS"
    for round in 1 2 3; do
        warm=0
        [ "$turn" = 1 ] && [ "$round" = 1 ] && warm=1
        for tool in "${tools[@]}"; do
            IFS='|' read -r -a a <<<"$tool"
            [ "$round" -gt "${a[0]}" ] && continue
            label=${a[1]}
            "$BIN/bench_measure" --label "$label" --runs 1 --warm $warm --out "$RESULTS" \
                --stdout "$OUT/${label//\//-}.txt" "${a[@]:2}"
        done
    done
done

# --- the same specimens found by every tool --------------------------------------
dos_path() { # host paths under the corpus -> DOS paths on C:
    sed -e "s|^$WORK/corpus/||" -e 's|/|\\|g' -e 's|^|C:\\|' | tr '[:lower:]' '[:upper:]'
}
awk -F'\t' '$2 ~ /^specimen/ {print $1}' "$WORK/manifest.tsv" | dos_path | sort >"$OUT/expected-all.txt"
awk -F'\t' '$2 == "specimen" {print $1}' "$WORK/manifest.tsv" | dos_path | sort >"$OUT/expected-peers.txt"
found_zrvoscan() { tr -d '\r' <"$1" | grep -a "Found Virus '" | sed "s/.*' in //" | sort -u; }
found_zrvoscan "$OUT/zrvoscan-folder.txt" >"$OUT/found-zrvoscan-folder.txt"
found_zrvoscan "$OUT/zrvoscan-image.txt" >"$OUT/found-zrvoscan-image.txt"
checks=()
verdict() { # verdict NAME FOUND EXPECTED
    if cmp -s "$2" "$3"; then
        checks+=(--check "$1=PASS")
    else
        checks+=(--check "$1=FAIL")
        say "$1: differs from what the corpus holds:"
        diff "$3" "$2" | head -20 >&2 || true
    fi
}
# ZRVO's finds come from its report: one more run on each drive with a report,
# taken off the corpus again at once.
ZORVO_MACHINE="$WORK/folder.toml" ZORVO_SCREEN="$WORK/screens-folder" \
    ZORVO_KEYS="$(zrvo_keys Y)" "$BIN/zrvo" >/dev/null </dev/null || true
: >"$OUT/zrvo-folder-report.txt"
[ -f "$WORK/corpus/ZRVO.RPT" ] && mv "$WORK/corpus/ZRVO.RPT" "$OUT/zrvo-folder-report.txt"
ZORVO_MACHINE="$WORK/image.toml" ZORVO_SCREEN="$WORK/screens-image" \
    ZORVO_KEYS="$(zrvo_keys Y)" "$BIN/zrvo" >/dev/null </dev/null || true
MTOOLS_SKIP_CHECK=1 mtype -i "$WORK/hd.img@@1048576" ::ZRVO.RPT >"$OUT/zrvo-image-report.txt" || true
MTOOLS_SKIP_CHECK=1 mdel -i "$WORK/hd.img@@1048576" ::ZRVO.RPT 2>/dev/null || true
# "Found Virus 'NAME' in PATH." and the action taken after two blanks.
found_zrvo() { tr -d '\r' <"$1" | { grep -a "^Found Virus '" || true; } | sed -e 's/  (.*$//' -e "s/.*' in //" -e 's/\.$//' | sort -u; }
found_zrvo "$OUT/zrvo-folder-report.txt" >"$OUT/found-zrvo-folder.txt"
found_zrvo "$OUT/zrvo-image-report.txt" >"$OUT/found-zrvo-image.txt"
n_all=$(wc -l <"$OUT/expected-all.txt")
n_peers=$(wc -l <"$OUT/expected-peers.txt")
verdict "zrvoscan finds all $n_all infected files on the folder, nothing else" \
    "$OUT/found-zrvoscan-folder.txt" "$OUT/expected-all.txt"
verdict "zrvoscan finds all $n_all infected files on the image, nothing else" \
    "$OUT/found-zrvoscan-image.txt" "$OUT/expected-all.txt"
verdict "zrvo finds what zrvoscan finds on the folder" \
    "$OUT/found-zrvo-folder.txt" "$OUT/found-zrvoscan-folder.txt"
verdict "zrvo finds what zrvoscan finds on the image" \
    "$OUT/found-zrvo-image.txt" "$OUT/found-zrvoscan-image.txt"
if [ "${BENCH_SKIP_PEERS:-0}" != 1 ]; then
    sed -n 's/: Zorvo\..* FOUND$//p' "$OUT/clamscan-folder.txt" | dos_path | sort -u >"$OUT/found-clamscan.txt"
    sed -n 's/^zorvo_[0-9_]* //p' "$OUT/yara-folder.txt" | dos_path | sort -u >"$OUT/found-yara.txt"
    verdict "clamscan finds the $n_peers infected files whose signature lies in them, nothing else" \
        "$OUT/found-clamscan.txt" "$OUT/expected-peers.txt"
    verdict "yara finds the $n_peers infected files whose signature lies in them, nothing else" \
        "$OUT/found-yara.txt" "$OUT/expected-peers.txt"
fi
if cmp -s "$OUT/zrvobatch-j1.txt" "$OUT/zrvobatch-j$BATCH_JOBS.txt" &&
    grep -q "^$BATCH_IMAGES inputs: .* 0 not scanned" "$OUT/zrvobatch-j1.txt"; then
    checks+=(--check "zrvobatch scans all $BATCH_IMAGES images, with the same table at -j 1 and -j $BATCH_JOBS=PASS")
else
    checks+=(--check "zrvobatch scans all $BATCH_IMAGES images, with the same table at -j 1 and -j $BATCH_JOBS=FAIL")
    say "zrvobatch: the tables differ or an image was not scanned"
fi

# --- table and chart -------------------------------------------------------------
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
mem=$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)
machine_text="$cpu, $(nproc) cores, $mem RAM, $(uname -sr), $(date -u +%Y-%m-%d); corpus $FILES files, $((corpus_bytes / 1000000)) MB; $RUNS turns; times: the median of the runs of each; ratios: the median of the ratios of runs taken one after the other"
rows=(
    --row "host-floor/folder:$FILES:host-call floor:folder"
    --row "host-floor-find/folder:$FILES:find floor:folder"
    --row "host-floor-confined/folder:$FILES:confined find floor:folder"
    --row "platform-floor/folder:$FILES:platform floor:folder"
    --row "platform-floor/image:$FILES:platform floor:FAT16 image"
    --row "zrvoscan/folder:$FILES:zrvoscan:folder"
    --row "zrvoscan/image:$FILES:zrvoscan:FAT16 image"
    --row "zrvo/folder:$FILES:zrvo (headless):folder"
    --row "zrvo/image:$FILES:zrvo (headless):FAT16 image"
    --row "clamscan/folder:$FILES:clamscan:folder"
    --row "yara/folder:$FILES:yara:folder"
    --row "zrvoscan/small:$UNIFORM:zrvoscan:2 KB files"
    --row "zrvoscan/large:$UNIFORM:zrvoscan:480 KB files"
)
status=0
"$BIN/bench_table" --results "$RESULTS" --markdown "$WORK/bench.md" --plot "$WORK/bench.dat" \
    --machine "$machine_text" --corpus-bytes "$corpus_bytes" "${checks[@]}" "${rows[@]}" \
    --batch "$BATCH_IMAGES:$BATCH_JOBS" || status=$?
gnuplot <<EOF
set terminal pngcairo size 1100,600 font "sans,10"
set output "$WORK/bench.png"
set title "Files scanned per second (higher is better), $FILES-file corpus"
set style data histograms
set style fill solid 0.8 border -1
set boxwidth 0.7
set logscale y
set yrange [100:*]
set grid ytics
set ylabel "files per second (log scale)"
set xtics font ",8"
set bmargin 6
unset key
plot "$WORK/bench.dat" using 2:xtic(1) linecolor rgb "#3465a4"
EOF
say "table: $WORK/bench.md   chart: $WORK/bench.png"

# --- micro-benchmarks --------------------------------------------------------------
pick() { # pick KIND-REGEX TARGET: the corpus's first file of that kind
    local rel
    rel=$(awk -F'\t' -v k="$1" '$2 ~ k {print $1; exit}' "$WORK/manifest.tsv")
    [ -n "$rel" ] && cp "$WORK/corpus/$rel" "$2"
}
if [ -x "$BIN/bench_micro" ]; then
    say "micro-benchmarks"
    rm -rf "$WORK/micro" && mkdir -p "$WORK/micro"
    pick '^exe$' "$WORK/micro/PLAIN.EXE" || true
    pick '^(pklite-com|z1|z2)$' "$WORK/micro/PACKED.COM" || true
    pick '^specimen$' "$WORK/micro/INFECTED.COM" || true
    ZORVO_BENCH_DIST="$DIST" ZORVO_BENCH_FILES="$WORK/micro" \
        "$BIN/bench_micro" --benchmark_min_time=0.2 | tee "$WORK/micro.txt"
fi
# --- one directory of long names sharing a prefix -----------------------------------
if [ -x "$BIN/bench_listing" ]; then
    listing=${BENCH_LISTING_FILES:-100000}
    say "listing $listing long names sharing a prefix against $listing 8.3 names"
    "$BIN/bench_listing" --dir "$WORK/listing" --files "$listing" | tee -a "$WORK/bench.md" ||
        status=1
fi
if [ -x "$BIN/bench_screen" ]; then
    say "screen"
    "$BIN/bench_screen" | tee "$WORK/screen.txt" || status=1
fi
if [ -x "$BIN/bench_menu_keys" ]; then
    say "menu key press"
    "$BIN/bench_menu_keys" "$DIST" | tee "$WORK/menu-keys.md" || status=1
fi
# The run fails when a goal or a check is not met, so that it can guard a build.
[ "$status" = 0 ] || say "not every goal is met: see the Goal table above ($WORK/bench.md)"
exit $status
