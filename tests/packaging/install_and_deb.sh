#!/bin/bash
# make install's layout and the Debian package of the build in BUILD: install
# under a prefix, then the package into a fresh root with dpkg --root, run the
# installed programs on the default machine from a folder of their own, open a
# manual page, remove the package and look for what it left.
set -euo pipefail
build=$(realpath "$1")
cpack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
programs="zrvoscan zrvobatch zrvoptn zrvospec zrvoimg"
for extra in zrvo zrvocfg zrvopart; do
    [ -x "$build/bin/$extra" ] && programs="$programs $extra"
done

# --- make install PREFIX=... -------------------------------------------------
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for p in $programs; do
    [ -x "$work/prefix/bin/$p" ] || fail "make install: no bin/$p"
done
[ -f "$work/prefix/share/zorvo/HVX\$PTN.101" ] || fail "make install: no pattern file"
[ -f "$work/prefix/share/man/man1/zrvobatch.1.gz" ] || fail "make install: no manual page"
[ -f "$work/prefix/share/man/man5/zorvo-machine.5.gz" ] || fail "make install: no machine page"

# --- the Debian package --------------------------------------------------------
(cd "$work" && "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >/dev/null) ||
    fail "cpack"
deb=$(ls "$work"/deb/zorvo_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libarchive || fail "the package does not depend on libarchive"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/usr/bin"
: >"$root/var/lib/dpkg/status"
dpkg_root() { dpkg --force-not-root --force-depends --force-script-chrootless --root="$root" \
    --log=/dev/null "$@"; }
dpkg_root -i "$deb" >/dev/null || fail "dpkg -i"
for p in $programs; do
    [ -x "$root/usr/bin/$p" ] || fail "package: no /usr/bin/$p"
    out=$("$root/usr/bin/$p" --version) || fail "$p --version"
    [ "$out" = "$p (Zorvo 2.5), pattern set 101" ] || fail "$p --version: $out"
done

# The default machine from any folder: C: is that folder, A: the installed
# distribution folder.
mkdir -p "$work/anywhere/sub"
"$root/usr/bin/zrvospec" make Spec.ComJump -o "$work/anywhere/sub/MAZE.COM"
cd "$work/anywhere"
set +e
out=$("$root/usr/bin/zrvoscan" C: -NM -NB)
status=$?
set -e
[ $status -eq 253 ] || fail "installed zrvoscan C: ended with $status: $out"
case "$out" in *"Found Virus 'Spec.ComJump    ' in C:\\SUB\\MAZE.COM"*) ;; *) fail "zrvoscan: $out" ;; esac
set +e
out=$("$root/usr/bin/zrvobatch" -j 1 sub)
status=$?
set -e
[ $status -eq 1 ] || fail "installed zrvobatch ended with $status: $out"
case "$out" in *"C:\\MAZE.COM (sub/MAZE.COM)"*) ;; *) fail "zrvobatch: $out" ;; esac
cd "$work"
for page in man1/zrvoscan.1 man1/zrvobatch.1 man5/zorvo-machine.5; do
    MANWIDTH=80 man -l "$root/usr/share/man/$page.gz" | grep -q "NAME" || fail "man $page"
done

# Removing it leaves none of its files.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }')
dpkg_root -P zorvo >/dev/null || fail "dpkg -P"
for f in $files; do
    [ ! -e "$root/${f#./}" ] || fail "left behind: $f"
done
[ -z "$(find "$root/usr" -type f)" ] || fail "left behind: $(find "$root/usr" -type f)"
echo "install, package, run and removal: OK"
