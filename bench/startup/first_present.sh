#!/bin/sh
# Runs a program until its first presented frame: the preload library ends it
# right after the first swap of its shown window.
# Usage: first_present.sh <libbench_exit_after_present.so> <program> [args...]
preload=${1:?usage: first_present.sh <preload library> <program> [args...]}
shift
case "$preload" in /*) ;; *) preload="$(pwd)/$preload" ;; esac
LD_PRELOAD="$preload" exec "$@"
