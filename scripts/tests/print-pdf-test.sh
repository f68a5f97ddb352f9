#!/usr/bin/env bash
# scripts/print-pdf on a fresh data folder makes every report and exits 0, the volumes and
# costs report (24) repeats the hospitals' number and name on every page, and a job that
# cannot be made (its template missing) makes the script exit non-zero.
#
#   print-pdf-test.sh <source folder> <build folder>
set -uo pipefail
src=$1
export BUILD_DIR=$2
export ZARED_SKIP_BUILD=1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ZARED_DATA=$tmp/data
unset FIREBIRD FIREBIRD_LOCK
fail() { echo "FAIL: $*"; exit 1; }

"$src/scripts/print-pdf" --out "$tmp/out" >"$tmp/all.log" 2>&1
status=$?
cat "$tmp/all.log"
[ "$status" -eq 0 ] || fail "print-pdf exited $status on a fresh data folder"
grep -q "не сформирован, код\|не напечатан" "$tmp/all.log" && fail "a report failed"
jobs=$("$BUILD_DIR/vorlask/reports/driver/zared-report" --list | wc -l)
made=$(grep -o 'Отчетов выполнено: [0-9]*' "$tmp/all.log" | grep -o '[0-9]*$')
[ "$made" = "$jobs" ] || fail "$made of $jobs reports run"

# Report 24: read back by another reader, the name columns repeat; every page shows names.
/usr/bin/python3 - "$tmp/out/xlsx/report-24" <<'PY' || fail "report 24 does not repeat its name columns"
import glob, sys
from openpyxl import load_workbook
books = glob.glob(sys.argv[1] + "/*.xlsx")
assert books, "no workbook"
for ws in load_workbook(books[0]).worksheets:
    assert ws.print_title_cols == "$A:$B", (ws.title, ws.print_title_cols)
    assert ws.print_title_rows, (ws.title, ws.print_title_rows)
PY
lines=$(grep '^report-24/' "$tmp/all.log")
[ -n "$lines" ] || fail "no PDF line of report 24"
echo "$lines" | grep 'без названий' && fail "a page of report 24 without the hospitals' names"
echo "$lines" | grep -q 'на каждой странице' || fail "no sheet of report 24 with the hospitals' names checked"
echo "$lines" | grep -q 'столбцы A-B' || fail "report 24 names no repeated columns"
echo "$lines" | awk '{ for (i = 1; i < NF; i++) if ($(i + 1) == "стр.,") { if ($i >= 2) ok = 1 } } END { exit !ok }' \
  || fail "report 24 prints on one page only: page 2 not shown"

# One job broken on purpose: its template missing.
cp -r "$src/templates" "$tmp/templates"
rm "$tmp/templates/t39_0315.xlsx"
"$src/scripts/print-pdf" --out "$tmp/broken" --templates "$tmp/templates" --jobs 'report-24|report-2' \
  >"$tmp/broken.log" 2>&1
status=$?
cat "$tmp/broken.log"
[ "$status" -ne 0 ] || fail "print-pdf exited 0 with a report not made"
grep -q '^report-24 .*не сформирован' "$tmp/broken.log" || fail "the broken report is not named"
grep -q '^report-2 ' "$tmp/broken.log" && fail "report 2 was made and still listed as failed"
echo "PASS"
