#!/usr/bin/env bash
# Waits until the CUPS server at $CUPS_SERVER has no job left (lpstat -o
# prints nothing), for at most $1 seconds (default 60). Fails on time-out.
set -uo pipefail
PATH=$PATH:/usr/sbin
limit=${1:-60}
for _ in $(seq $((limit * 10))); do
    jobs=$(lpstat -o 2>&1) || { echo "wait-for-queue: lpstat failed: $jobs" >&2; exit 1; }
    [ -z "$jobs" ] && exit 0
    sleep 0.1
done
echo "wait-for-queue: jobs still queued after ${limit}s:" >&2
lpstat -o >&2
exit 1
