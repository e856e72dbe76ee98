#!/bin/sh
# `make demo`: scans the demo machine's hard disk with the command-line
# scanner, as a user would from the suite's diskette, and ends with its status.
# Usage: demo/run.sh BUILD_DIR
build=${1:-build}
machine="$build/demo/demo.toml"
if [ ! -f "$machine" ] || [ ! -x "$build/bin/zrvoscan" ]; then
    echo "demo: build the suite first (make build)" >&2
    exit 2
fi
echo "A:\\> ZRVOSCAN C: /S"
ZORVO_MACHINE="$machine" "$build/bin/zrvoscan" C: /S
status=$?
echo
echo "ZRVOSCAN ended with exit status $status."
exit $status
