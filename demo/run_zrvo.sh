#!/bin/sh
# `make demo-zrvo`: the menu program on the demo machine, headless, driven by a
# key script as a user would drive it: Virus Scan / Removal, drive C: with its
# subdirectories, no questions and no change to the files, a report. Prints the
# screen at the end of the scan and the report it wrote to C:\ZRVO.RPT.
# Usage: demo/run_zrvo.sh BUILD_DIR
build=${1:-build}
machine="$build/demo/demo.toml"
if [ ! -f "$machine" ] || [ ! -x "$build/bin/zrvo" ]; then
    echo "demo-zrvo: build the suite first (make build)" >&2
    exit 2
fi
screens=$(mktemp -d)
trap 'rm -rf "$screens"' EXIT

# 2 ENTER: the scan form. C: the drive; TAB past the directory window and the
# subdirectory field (Y); N: no prompt; N: the action No change; ENTER: scan.
# SPACE answers the boot-sector finding. The walk looks for a break key before
# each file; an IDLE is such a look that finds none, and the wait at the end of
# the scan passes over those left. SNAP then takes the screen at that wait;
# ENTER, ESC and ESC leave the form and the program.
idle=$(for i in $(seq 1 100); do printf 'IDLE '; done)
keys="2 ENTER C TAB TAB N N ENTER SPACE ${idle}SNAP ENTER ESC ESC"
echo "A:\\> ZRVO      (keys: 2 ENTER C TAB TAB N N ENTER SPACE ... ENTER ESC ESC)"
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
image="$build/demo/hd.img"
start=$(od -An -t u4 -j 454 -N 4 "$image" | tr -d ' ')
MTOOLS_SKIP_CHECK=1 mtype -i "$image@@$((start * 512))" ::ZRVO.RPT | tr -d '\r' >"$screens/report.txt"
cat "$screens/report.txt"
echo
echo "ZRVO ended with exit code $status."

# The same infected files as the command-line scanner finds on the same disk.
finds() { sed -n "s/^Found Virus '\([^' ]*\) *' in \(.*[^.]\)\.\{0,1\}\$/\2 \1/p" | sort; }
# (the report adds the action taken after two blanks: "  (File no change).")
sed 's/  (.*$//' "$screens/report.txt" | finds >"$screens/zrvo.txt"
ZORVO_MACHINE="$machine" "$build/bin/zrvoscan" C: /S </dev/null | tr -d '\r' | finds >"$screens/zrvoscan.txt"
if cmp -s "$screens/zrvo.txt" "$screens/zrvoscan.txt"; then
    echo "ZRVO and ZRVOSCAN C: /S find the same $(wc -l <"$screens/zrvo.txt") infected files."
else
    echo "ZRVO and ZRVOSCAN C: /S differ in what they find:" >&2
    diff "$screens/zrvoscan.txt" "$screens/zrvo.txt" >&2
    exit 1
fi
exit $status
