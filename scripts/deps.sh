#!/bin/sh
# Checks that the build and test tools are on this machine; as root it installs
# what is missing with apt-get, otherwise it prints the exact apt-get line.
set -e

missing=""
need() { # need PACKAGE TEST...
    pkg=$1; shift
    if ! "$@" >/dev/null 2>&1; then missing="$missing $pkg"; fi
}
has() { command -v "$1"; }
hdr() { test -e "$1"; }

need g++ has g++
need cmake has cmake
need make has make
need libgtest-dev hdr /usr/include/gtest/gtest.h
need libgmock-dev hdr /usr/include/gmock/gmock.h
need libncurses-dev hdr /usr/include/ncurses.h
need libtomlplusplus-dev hdr /usr/include/toml++/toml.h
need libarchive-dev hdr /usr/include/archive.h
need man-db has lexgrog
need parallel has parallel
need mtools has mdir
need dosfstools has mkfs.fat
need fdisk has sfdisk
need attr has setfattr
need ansilove has ansilove
need tmux has tmux

if [ -z "$missing" ]; then exit 0; fi

line="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" = 0 ]; then
    echo "deps: installing$missing" >&2
    if ! DEBIAN_FRONTEND=noninteractive $line >/dev/null 2>&1; then
        apt-get update >/dev/null
        DEBIAN_FRONTEND=noninteractive $line >/dev/null
    fi
else
    echo "deps: missing:$missing" >&2
    echo "deps: run as root:  apt-get update && $line" >&2
    exit 1
fi
