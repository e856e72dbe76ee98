#!/bin/bash
# The scanner on a real 80-column terminal (tmux): its text scrolls up the
# terminal as it scrolls the DOS screen, so the pane at the end shows what the
# DOS screen shows (the screen file the run leaves behind).
# Usage: terminal_lines.sh ZRVOSCAN ZRVOSPEC ZRVOIMG DIST_DIR
set -u
scan=$1 spec=$2 img=$3 dist=$(cd "$4" && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d)
socket="zorvo-lines-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

"$spec" host com -o "$work/clean.com" >/dev/null
"$spec" make Spec.ComJump -o "$work/jump.com" >/dev/null
"$spec" make Spec.ExePrepend --pack pklite -o "$work/packed.exe" >/dev/null
files=()
for d in GAMES TOOLS "GAMES/OLD"; do
    files+=(--dir "$d")
    for n in 1 2 3; do
        files+=(--file "$d/CLEAN$n.COM=$work/clean.com" --file "$d/JUMP$n.COM=$work/jump.com")
    done
done
files+=(--file "TOOLS/A_LONGER_.EXE=$work/packed.exe")
"$img" floppy "$work/hd.img" --size 16384 --fat 16 "${files[@]}" >/dev/null || exit 2
cat >"$work/machine.toml" <<TOML
start = 'A:\\'
[drives]
A = { folder = "$dist" }
C = { image = "hd.img" }
TOML
mkdir "$work/screen"
cat >"$work/run.sh" <<SH
ZORVO_SCREEN="$work/screen" ZORVO_MACHINE="$work/machine.toml" ZORVO_KEYS="SPACE" "$scan" C: /S
echo \$? >"$work/status"
sleep 60
SH
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 "sh $work/run.sh"
for _ in $(seq 1 1000); do
    [ -f "$work/status" ] && break
    sleep 0.01
done
[ -f "$work/status" ] || { echo "the scanner did not end"; exit 1; }
tmux -L "$socket" capture-pane -p -t 0 | sed 's/ *$//' >"$work/pane"
head -n 25 "$work/screen/final.txt" | sed 's/ *$//' >"$work/dos"
if ! diff "$work/dos" "$work/pane"; then
    echo "the terminal (>) differs from the DOS screen (<)"
    exit 1
fi
[ -n "${SHOW:-}" ] && cat "$work/pane"
grep -q "Found Virus" "$work/pane" || { echo "the run found nothing: a broken fixture"; exit 2; }
