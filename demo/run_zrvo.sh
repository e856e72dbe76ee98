#!/bin/sh
# `make demo-zrvo`: the menu program on the demo machine, headless, driven by a
# key script as a user would drive it: Virus Scan / Removal, drive C: with its
# subdirectories, a question at each find, a report. The user cleans the one
# in C:\GAMES\MAZE.COM and leaves the others. Prints the screen at the end of
# the scan, the report it wrote to C:\ZRVO.RPT, and the cleaned program
# compared with the clean original. The run works on a copy of the demo
# machine, so the demo disk itself stays as it was built.
# Usage: demo/run_zrvo.sh BUILD_DIR
build=${1:-build}
machine="$build/demo/demo.toml"
if [ ! -f "$machine" ] || [ ! -x "$build/bin/zrvo" ]; then
    echo "demo-zrvo: build the suite first (make build)" >&2
    exit 2
fi
screens=$(mktemp -d)
trap 'rm -rf "$screens"' EXIT
cp -R "$build/demo" "$screens/machine"
machine="$screens/machine/demo.toml"

# 2 ENTER: the scan form. C: the drive; TAB past the directory window and the
# subdirectory field (Y); the prompt stays Y; ENTER: scan. SPACE answers the
# boot-sector finding. Then one answer for each find, in the walk's order:
# N for BLOCKS.EXE, C for MAZE.COM (cleaned; its rescan finds nothing), N for
# CHESS.COM, SORT.COM, VIEWER.EXE and CLOCK.COM. The walk looks for a break
# key before each file; an IDLE is such a look that finds none, and the waits
# pass over those left. SNAP then takes the screen at the wait at the end of
# the scan; ENTER, ESC and ESC leave the form and the program.
idle=$(for i in $(seq 1 100); do printf 'IDLE '; done)
keys="2 ENTER C TAB TAB ENTER SPACE N C N N N N ${idle}SNAP ENTER ESC ESC"
echo "A:\\> ZRVO      (keys: 2 ENTER C TAB TAB ENTER SPACE N C N N N N ... ENTER ESC ESC)"
ZORVO_MACHINE="$machine" ZORVO_SCREEN="$screens" ZORVO_KEYS="$keys" \
    "$build/bin/zrvo" >/dev/null </dev/null
status=$?
if [ ! -f "$screens/snap-1.txt" ]; then
    echo "demo-zrvo: the menu program ended (status $status) before the scan's end" >&2
    exit 1
fi
echo
head -25 "$screens/snap-1.txt" | sed 's/ *$//'
echo
echo "C:\\ZRVO.RPT:"
# The report on the demo disk: the first partition begins at the LBA in the
# partition table's first entry.
image="$screens/machine/hd.img"
start=$(od -An -t u4 -j 454 -N 4 "$image" | tr -d ' ')
MTOOLS_SKIP_CHECK=1 mtype -i "$image@@$((start * 512))" ::ZRVO.RPT | tr -d '\r' >"$screens/report.txt"
cat "$screens/report.txt"
echo
echo "ZRVO ended with exit code $status."

# The cleaned program against the clean original the specimen was built around,
# and the backup against the infected program as it was put on the disk.
part="$image@@$((start * 512))"
MTOOLS_SKIP_CHECK=1 mcopy -n -i "$part" ::GAMES/MAZE.COM "$screens/maze.com"
MTOOLS_SKIP_CHECK=1 mcopy -n -i "$part" ::GAMES/MAZE.VR0 "$screens/maze.vr0"
MTOOLS_SKIP_CHECK=1 mcopy -n -i "$build/demo/hd.img@@$((start * 512))" ::GAMES/MAZE.COM \
    "$screens/infected.com"
"$build/bin/zrvospec" host com -o "$screens/original.com"
size() { wc -c <"$1" | tr -d ' '; }
echo
if cmp -s "$screens/maze.com" "$screens/original.com" &&
    cmp -s "$screens/maze.vr0" "$screens/infected.com"; then
    echo "C:\\GAMES\\MAZE.COM after the clean: $(size "$screens/maze.com") bytes, the same bytes as"
    echo "the clean program it was built from; the infected file, $(size "$screens/maze.vr0") bytes, is kept"
    echo "as C:\\GAMES\\MAZE.VR0."
else
    echo "demo-zrvo: the cleaned C:\\GAMES\\MAZE.COM or its backup is not what it should be:" >&2
    cmp "$screens/maze.com" "$screens/original.com" >&2
    cmp "$screens/maze.vr0" "$screens/infected.com" >&2
    exit 1
fi

# The same infected files as the command-line scanner finds on the demo disk as
# it was built (the copy now holds the cleaned MAZE.COM).
finds() { sed -n "s/^Found Virus '\([^' ]*\) *' in \(.*[^.]\)\.\{0,1\}\$/\2 \1/p" | sort; }
# (the report adds the action taken after two blanks: "  (File no change).")
sed 's/  (.*$//' "$screens/report.txt" | finds >"$screens/zrvo.txt"
ZORVO_MACHINE="$build/demo/demo.toml" "$build/bin/zrvoscan" C: /S </dev/null | tr -d '\r' | finds >"$screens/zrvoscan.txt"
if cmp -s "$screens/zrvo.txt" "$screens/zrvoscan.txt"; then
    echo "ZRVO and ZRVOSCAN C: /S find the same $(wc -l <"$screens/zrvo.txt") infected files."
else
    echo "ZRVO and ZRVOSCAN C: /S differ in what they find:" >&2
    diff "$screens/zrvoscan.txt" "$screens/zrvo.txt" >&2
    exit 1
fi
exit $status
