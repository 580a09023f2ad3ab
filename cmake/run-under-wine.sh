#!/usr/bin/env bash
# Runs one Windows test program under wine for CTest. Wine starts helper processes of its own on
# first need (services, the desktop), which outlive the program and would inherit its output:
# CTest would then wait for that output to end long after the program has. So the program writes
# to a file, which is handed on once it has ended.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
wine "$@" </dev/null >"$log" 2>&1
status=$?
cat "$log"
exit $status
