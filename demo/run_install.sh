#!/bin/sh
# `make demo-install`: the suite's whole story on a copy of the demo machine,
# headless, each step driven by keys as a user would type them:
#   1. ZRVO installs the suite onto C: from the diskette in A: (its virus scan
#      answers N at every find, so the demo's specimens stay as they are), and
#      the machine restarts;
#   2. the restart loads the sensor from C:\AUTOEXEC.BAT, and ZRVOCFG /1- talks
#      to it;
#   3. ZRVO uninstalls the suite from C:;
#   4. ZRVOPART writes the rescue file A:\ZRVO.RES, the partition record of the
#      hard disk is wiped, and ZRVO's Rescue Disk item writes it back.
# Usage: demo/run_install.sh BUILD_DIR
set -u
build=${1:-build}
bin="$build/bin"
if [ ! -f "$build/demo/demo.toml" ] || [ ! -x "$bin/zrvo" ] || [ ! -x "$bin/zrvopart" ]; then
    echo "demo-install: build the suite first (make build)" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in demo.toml hd.img ZORVO.IMG software; do
    cp -r "$build/demo/$f" "$work/"
done
machine="$work/demo.toml"
image="$work/hd.img"
start=$(od -An -t u4 -j 454 -N 4 "$image" | tr -d ' ')
c="$image@@$((start * 512))"
export MTOOLS_SKIP_CHECK=1

fail() {
    echo "demo-install: $*" >&2
    exit 1
}
# Runs ZRVO with a key script; its screens go to $work/screens.
zrvo() {
    rm -rf "$work/screens" && mkdir "$work/screens"
    ZORVO_MACHINE="$machine" ZORVO_SCREEN="$work/screens" ZORVO_KEYS="$1" \
        "$bin/zrvo" </dev/null >"$work/stdout" 2>"$work/stderr"
}
# Columns FROM to TO of rows FIRST to LAST of a screen file (UTF-8 text, one
# character a cell), without trailing blanks or empty lines.
cells() {
    sed -n "$2,$3p" "$1" | LC_ALL=C.UTF-8 sed "s/^.\{$(($4 - 1))\}//; s/^\(.\{$(($5 - $4 + 1))\}\).*/\1/" |
        sed 's/ *$//; /^$/d; s/^/      /'
}
# The output window: columns 9 to 71 of rows 16 to 20.
window() {
    cells "$1" 16 20 9 71
}
sector() {
    dd if="$image" bs=512 skip="$1" count=1 2>/dev/null
}

echo "1. A:\\> ZRVO: Install / Uninstall, Install, drive C:"
# ENTER ENTER ENTER: item 1, Install, C: as offered. SPACE: the boot-sector
# find's key. n x6: No change at each infected file. ENTER after the report
# line; SNAP takes the reboot prompt; SPACE restarts the machine.
zrvo "ENTER ENTER ENTER SPACE n n n n n n ENTER SNAP SPACE" || fail "ZRVO ended with $?"
[ -f "$work/screens/snap-1.txt" ] || fail "no reboot prompt: $(cat "$work/stderr")"
cells "$work/screens/snap-1.txt" 8 9 12 68
tr -d '\r' <"$work/stdout" | tr -d '\a' | sed 's/^/    /'
echo "   C:\\ZRVO now holds:"
mdir -b -i "$c" ::ZRVO | sed 's|^::/ZRVO/|      |' | sort
echo "   C:\\AUTOEXEC.BAT begins:"
mtype -i "$c" ::AUTOEXEC.BAT | tr -d '\r' | head -4 | sed 's/^/      /'
mtype -i "$c" ::ZRVO/ZRVOVT.COM | cmp -s - "$build/dist/ZRVOVT.IMG" ||
    fail "ZRVOVT.COM differs from ZRVOVT.IMG"
echo "   ZRVOVT.COM equals the diskette's ZRVOVT.IMG."
echo

echo "2. After the restart: A:\\> ZRVOCFG /1-"
ZORVO_MACHINE="$machine" "$bin/zrvocfg" /1- </dev/null | tr -d '\r' | sed '/^$/d; s/^/    /'
echo "   The machine's state file says:"
grep -A2 '^\[sensor\]' "$work/demo.state" | sed 's/^/      /'
echo

echo "3. A:\\> ZRVO: Install / Uninstall, Uninstall, drive C:"
zrvo "ENTER DOWN ENTER ENTER SNAP ENTER ESC ESC" || fail "ZRVO ended with $?"
window "$work/screens/snap-1.txt"
if mdir -i "$c" ::ZRVO >/dev/null 2>&1; then fail "C:\\ZRVO is still there"; fi
if mtype -i "$c" ::AUTOEXEC.BAT >"$work/autoexec" 2>/dev/null; then
    echo "   C:\\ZRVO is gone; C:\\AUTOEXEC.BAT without the block:"
    tr -d '\r' <"$work/autoexec" | sed 's/^/      /'
else
    echo "   C:\\ZRVO is gone, and so is C:\\AUTOEXEC.BAT, which held only the start-up block."
fi
echo

echo "4. A:\\> ZRVOPART"
ZORVO_MACHINE="$machine" "$bin/zrvopart" </dev/null | tr -d '\r' | sed '/^$/d; s/^/    /'
sector 0 >"$work/mbr"
sector "$start" >"$work/boot"
dd if=/dev/zero of="$image" bs=512 count=1 conv=notrunc 2>/dev/null
echo "   The partition record is wiped: $(sector 0 | tr -d '\0' | wc -c) bytes other than zero."
echo "   A:\\> ZRVO: Rescue Disk"
zrvo "3 ENTER ENTER y SNAP ENTER ESC" || fail "ZRVO ended with $?: $(cat "$work/stderr")"
sed 's/^/      /' "$work/stderr"
cells "$work/screens/snap-1.txt" 16 20 8 74
sector 0 | cmp -s - "$work/mbr" || fail "the partition record differs from the one saved"
sector "$start" | cmp -s - "$work/boot" || fail "the boot record differs from the one saved"
echo "   The first sector and the partition's boot record equal the ones ZRVOPART saved."
echo
echo "The whole story ran through."
