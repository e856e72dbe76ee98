#!/bin/bash
# Termination signals stop the scanner between two DOS calls: a FAT16 image
# whose infected files are being deleted (-D) with a record file (-R) is killed
# with SIGTERM, SIGHUP or SIGQUIT at random moments, and after every kill the
# image must check clean with fsck.fat.
# Usage: signal_kills.sh ZRVOSCAN ZRVOSPEC ZRVOIMG DIST_DIR [KILLS]
set -u
scan=$1 spec=$2 img=$3 dist=$(cd "$4" && pwd) kills=${5:-24}
command -v fsck.fat >/dev/null || { echo "fsck.fat is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The image: folders of infected programs, so that the run deletes files
# (directory entries and FAT chains) and writes its record file throughout.
"$spec" make Spec.ComJump -o "$work/jump.com" >/dev/null
"$spec" make Spec.ExeAppend -o "$work/append.exe" >/dev/null
files=()
for d in 1 2 3 4; do
    files+=(--dir "D$d")
    for n in $(seq 1 40); do
        files+=(--file "D$d/J$n.COM=$work/jump.com" --file "D$d/E$n.EXE=$work/append.exe")
    done
done
"$img" floppy "$work/base.img" --size 16384 --fat 16 "${files[@]}" >/dev/null || exit 2
cat >"$work/machine.toml" <<TOML
start = 'A:\\'
[drives]
A = { folder = "$dist" }
C = { image = "hd.img" }
TOML
keys=$(printf "y %.0s" $(seq 1 400))

# How long a whole run takes, to spread the kills over it.
cp "$work/base.img" "$work/hd.img"
start=$(date +%s%N)
ZORVO_MACHINE="$work/machine.toml" ZORVO_KEYS="$keys" "$scan" C: -D -RC:\\REPORT.TXT -NM -NB \
    >"$work/out" 2>&1 </dev/null
whole=$?
span=$((($(date +%s%N) - start) / 1000))
# Viruses found and deleted: the status says so (anything else is a broken fixture).
[ "$whole" -eq 253 ] || { echo "a whole run ended with status $whole:"; tail -5 "$work/out"; exit 2; }
fsck.fat -n "$work/hd.img" >/dev/null || { echo "the image is damaged after a whole run"; exit 1; }
# The start-up before the first file (machine, pattern file), when a kill finds
# nothing to damage: the kills fall after it.
start=$(date +%s%N)
ZORVO_MACHINE="$work/machine.toml" "$scan" Z: -NM -NB >/dev/null 2>&1 </dev/null
setup=$((($(date +%s%N) - start) / 1000))
[ "$setup" -lt "$span" ] || setup=0

signals=(TERM HUP QUIT)
failed=0 stopped=0
for i in $(seq 1 "$kills"); do
    cp "$work/base.img" "$work/hd.img"
    sig=${signals[$((i % 3))]}
    ZORVO_MACHINE="$work/machine.toml" ZORVO_KEYS="$keys" "$scan" C: -D -RC:\\REPORT.TXT -NM -NB \
        >/dev/null 2>&1 </dev/null &
    pid=$!
    sleep "$(awk -v from="$setup" -v to="$span" -v seed="$RANDOM" \
        'BEGIN { srand(seed); printf "%.6f", (from + rand() * (to - from) * 0.9) / 1e6 }')"
    kill -"$sig" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=$?
    [ "$status" -gt 128 ] && stopped=$((stopped + 1))
    if ! report=$(fsck.fat -n "$work/hd.img" 2>&1); then
        echo "kill $i (SIG$sig, status $status): the image is damaged:"
        echo "$report"
        failed=$((failed + 1))
    fi
done
echo "$kills kills over a run of $((span / 1000)) ms, $stopped during the run, $failed images damaged"
[ "$failed" -eq 0 ]
