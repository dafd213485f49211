#!/bin/sh
# Runs a peer program of ../shared/anchors and prints its figure of one name
# ("<name>: X ms") as "RESULT X ms", the form bench/compare.py reads; the
# program's "# <name> check:" line goes to the standard error beside it.
# Usage: anchor_result.sh <name> <program> [args...]
name=${1:?usage: anchor_result.sh <name> <program> [args...]}
shift
out=$("$@" 2>/dev/null) || exit 1
printf '%s\n' "$out" | grep "^# $name check:" >&2
printf '%s\n' "$out" | awk -v n="$name:" '$1 == n && $3 == "ms" { print "RESULT " $2 " ms"; found = 1 } END { exit !found }'
