#!/bin/sh
# Every manual page of MANDIR formats without a warning and has a NAME line that
# the manual's index reads (lexgrog).
set -u
mandir=$1
status=0
for page in "$mandir"/*.[1-9]; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$page: $warnings"
        status=1
    fi
    if ! lexgrog "$page" >/dev/null; then
        echo "$page: lexgrog finds no NAME line"
        status=1
    fi
done
for name in zrvoscan.1 zrvo.1 zrvocfg.1 zrvoptn.1 zrvospec.1 zrvoimg.1 zrvobatch.1 zrvopart.1 \
    zorvo-machine.5; do
    [ -f "$mandir/$name" ] || { echo "missing $name"; status=1; }
done
exit $status
