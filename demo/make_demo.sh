#!/bin/sh
# Builds the demo machine: a hard disk with clean programs and specimens as C:,
# a host folder with a long-named specimen as D:, the diskette (or the
# distribution folder) as A:.
# Usage: make_demo.sh ZRVOSPEC ZRVOIMG DIST_DIR OUT_DIR [DISKETTE]
# With DISKETTE (ZORVO.IMG), A: is a copy of that image instead of the folder.
set -eu
spec=$1 img=$2 dist=$3 out=$4 diskette=${5:-}
work="$out/work"
rm -rf "$work" "$out/software"
mkdir -p "$work" "$out/software/Old Games"

# Clean programs: the specimen builder's own hosts, and a text file.
"$spec" host com -o "$work/hello.com"
"$spec" host exe -o "$work/hello.exe"
printf 'Zorvo demo disk.\r\nThe programs under GAMES, TOOLS and UTILS carry harmless specimens.\r\n' >"$work/readme.txt"

# Specimens: a near jump, an EXE body, a stub that hides behind a one-byte
# instruction, a built-in detection, a packed EXE and the number 150.
"$spec" make Spec.ComJump -o "$work/maze.com"
"$spec" make Spec.ExeAppend -o "$work/blocks.exe"
"$spec" make Spec.RuleD -o "$work/clock.com"
"$spec" make Spec.Det5005 -o "$work/sort.com"
"$spec" make Spec.ExePrepend --pack pklite -o "$work/viewer.exe"
"$spec" make Spec.Enc150 --host "$work/hello.com" -o "$work/chess.com"
"$spec" make Spec.RuleC -o "$out/software/Old Games/Space Invaders Deluxe.com"

"$img" disk "$out/hd.img" --disk-size 10240 --partition 10000 --fat 16 \
    --label ZORVO-DEMO --serial 1A2B3C4D \
    --dir DOS --dir GAMES --dir GAMES/ARCADE --dir TOOLS --dir UTILS \
    --file README.TXT="$work/readme.txt" \
    --file DOS/HELLO.COM="$work/hello.com" \
    --file DOS/HELLO.EXE="$work/hello.exe" \
    --file GAMES/MAZE.COM="$work/maze.com" \
    --file GAMES/CHESS.COM="$work/chess.com" \
    --file GAMES/ARCADE/BLOCKS.EXE="$work/blocks.exe" \
    --file TOOLS/SORT.COM="$work/sort.com" \
    --file TOOLS/VIEWER.EXE="$work/viewer.exe" \
    --file UTILS/CLOCK.COM="$work/clock.com:rh"
# The partition record carries a specimen too; its partition table stays.
"$spec" boot Spec.Mbr "$out/hd.img"

drive_a="A = { folder = \"$dist\" }"
if [ -n "$diskette" ]; then
    cp "$diskette" "$out/ZORVO.IMG"
    drive_a='A = { image = "ZORVO.IMG" }'
fi

cat >"$out/demo.toml" <<TOML
# The demo machine: run any of the suite's programs on it with
#   ZORVO_MACHINE=$out/demo.toml
start = 'A:\\'
clock = 1992-03-07T09:05:03

[drives]
$drive_a
C = { image = "hd.img", partition = 1 }
D = { folder = "software", label = "SOFTWARE" }

[keyboard]
script = "SPACE"   # answers the boot-sector finding's "Press any key"
TOML
rm -rf "$work"
