#!/usr/bin/env bash
# print-known-page.sh PROGRAM -- run inside with-private-cups.sh.
# An aborted job must leave nothing in the queue's output; then the known page
# goes through CUPS and the PDF that comes out must hold it at the right places.
set -uo pipefail
program=$1

fail() { echo "print-known-page: $*" >&2; exit 1; }

"$program" abort || fail "the aborted job failed to run"
"$VELMAR_CUPS_WAIT" 60 || fail "the queue did not empty"
[ ! -e "$VELMAR_CUPS_OUTPUT" ] || fail "an aborted job was printed ($(pdftotext "$VELMAR_CUPS_OUTPUT" - 2>&1 | head -3))"

"$program" print || fail "printing failed"
"$VELMAR_CUPS_WAIT" 60 || fail "the queue did not empty"
[ -s "$VELMAR_CUPS_OUTPUT" ] || fail "nothing came out of the queue"
"$program" check "$VELMAR_CUPS_OUTPUT" || fail "the printed PDF is not the known page"
# One job only (the aborted one never reached CUPS), named by the title, on
# the printer's default paper, two pages, one copy (Qt leaves out "copies" for
# a single copy, which the log shows as "-").
jobs=$(cat "$VELMAR_CUPS_PAGE_LOG" 2>/dev/null)
summary=$(printf '%s\n' "$jobs" | cut -d'|' -f1,3,4,6)
copies=$(printf '%s\n' "$jobs" | cut -d'|' -f5)
if [ "$summary" != "$VELMAR_CUPS_QUEUE|ReportPrinter Report|Letter|2" ] || { [ "$copies" != - ] && [ "$copies" != 1 ]; }; then
    fail "expected one job of 2 pages, named ReportPrinter Report, on Letter, one copy; the page log says: $jobs"
fi
echo "print-known-page: the known page came out of CUPS as expected"
