#!/usr/bin/env bash
# scripts/print-pdf on a fresh data folder makes every report and exits 0, --jobs chooses the
# document templates as it chooses the reports and names those it leaves out, the volumes and
# costs report (24) repeats the hospitals' number and name on every page, and a job that
# cannot be made (its template missing) or that ends with an error makes the script exit
# non-zero naming it; report 53 over groups without names repeats their codes and passes, and
# fails the check without them; a sheet whose rows are named further right than its first four
# columns is checked page by page all the same.
#
#   print-pdf-test.sh <source folder> <build folder>
set -uo pipefail
src=$1
export BUILD_DIR=$2
export ZARED_SKIP_BUILD=1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ZARED_DATA=$tmp/data
# A user's shell: no Firebird settings of its own; the tools' configuration in a home of the test's.
unset FIREBIRD FIREBIRD_LOCK
export HOME=$tmp/home
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; exit 1; }
# grep -q quits at its first match: under pipefail the writer of the pipe then dies of SIGPIPE
# and a check that matched reads as failed. `has` takes its whole input before it looks.
has() { local text; text=$(cat); grep -q "$@" <<<"$text"; }

"$src/scripts/print-pdf" --out "$tmp/out" >"$tmp/all.log" 2>&1
status=$?
cat "$tmp/all.log"
[ "$status" -eq 0 ] || fail "print-pdf exited $status on a fresh data folder"
grep -q "не сформирован, код\|не напечатан" "$tmp/all.log" && fail "a report failed"
jobs=$("$BUILD_DIR/vorlask/reports/driver/zared-report" --list | wc -l)
made=$(grep -o 'Отчетов выполнено: [0-9]*' "$tmp/all.log" | grep -o '[0-9]*$')
[ "$made" = "$jobs" ] || fail "$made of $jobs reports run"
grep -q 'Шаблоны документов не печатаются' "$tmp/all.log" && fail "a document template left out of the whole run"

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
echo "$lines" | has 'на каждой странице' || fail "no sheet of report 24 with the hospitals' names checked"
echo "$lines" | has 'столбцы A-B' || fail "report 24 names no repeated columns"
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
# The document templates go by the same filter: those it leaves out are named, not printed.
grep -q "^Шаблоны документов не печатаются, .*: sfakt sfaktM sfakt_on sreestr profils Bill Modern CostSpr t33 act$" \
  "$tmp/broken.log" || fail "the document templates left out by --jobs are not named"
[ -e "$tmp/broken/xlsx/documents" ] && fail "document templates the filter leaves out were printed"
# A filter that names only templates prints them, and names the others.
"$src/scripts/print-pdf" --out "$tmp/documents" --jobs 'sreestr|act' >"$tmp/documents.log" 2>&1
status=$?
cat "$tmp/documents.log"
[ "$status" -eq 0 ] || fail "print-pdf exited $status printing two document templates"
for t in sreestr act; do
  [ -s "$tmp/documents/pdf/documents_${t}__1.pdf" ] || fail "the template $t not printed"
done
grep -q "^Шаблоны документов не печатаются, .*: sfakt sfaktM sfakt_on profils Bill Modern CostSpr t33$" \
  "$tmp/documents.log" || fail "the templates left out by a filter naming two are not named"

# A job that ends with an error: the departments' book of the hospital emptied (report 13 stops).
# isql-fb changes a database under the tools' own configuration and lock folder.
source "$src/scripts/lib/firebird.sh"
fb_private_root "$(fb_programs_root)"
export FIREBIRD=$(fb_programs_root)
export FIREBIRD_LOCK=$FIREBIRD/lock
"$BUILD_DIR/db/zared-createdb" --seed report "$tmp/no-departments.fdb" >/dev/null || fail "no database made"
isql-fb -q -user SYSDBA "$tmp/no-departments.fdb" <<<'delete from branch where id_lpu = 1; commit;' >/dev/null \
  || fail "departments not emptied"
unset FIREBIRD FIREBIRD_LOCK
"$src/scripts/print-pdf" --out "$tmp/error" --database "$tmp/no-departments.fdb" --jobs 'report-13|report-12' \
  >"$tmp/error.log" 2>&1
status=$?
cat "$tmp/error.log"
[ "$status" -ne 0 ] || fail "print-pdf exited 0 with a report that ended with an error"
grep -q '^report-13 .*не сформирован, ошибка: Ошибка: Справочник отделений' "$tmp/error.log" \
  || fail "the report that ended with an error is not named"
grep -q '^report-12 .*не сформирован' "$tmp/error.log" && fail "report 12 was listed as failed"

# Report 53 over groups that have codes but no names (as a book loaded without them): the
# groups' codes repeat on every page, and every page is checked for them. Without the repeated
# column (as before it was repeated) pages 2 and on show figures with no group, and the check
# fails naming the report, the sheet and the pages.
export FIREBIRD=$(fb_programs_root)
export FIREBIRD_LOCK=$FIREBIRD/lock
"$BUILD_DIR/db/zared-createdb" --seed report "$tmp/unnamed-groups.fdb" >/dev/null || fail "no database made"
{
  for k in $(seq 9001 9012); do
    echo "insert into SPR_KSG (KSG_ID, TS, OPLAT, OVSHORT, OVLONG, DBEG) values ($k, 1, 1, 0, 0, '2016-01-01');"
  done
  echo "commit;"
} | isql-fb -q -user SYSDBA "$tmp/unnamed-groups.fdb" >/dev/null || fail "groups not written"
unset FIREBIRD FIREBIRD_LOCK
"$src/scripts/print-pdf" --out "$tmp/groups" --database "$tmp/unnamed-groups.fdb" --jobs 'report-53' >"$tmp/groups.log" 2>&1
status=$?
cat "$tmp/groups.log"
[ "$status" -eq 0 ] || fail "report 53 with its groups' codes repeated did not pass the check"
grep '^report-53/' "$tmp/groups.log" | has 'Все ЛПУ.*столбцы A-A, на каждой странице' \
  || fail "report 53 does not repeat the groups' codes on every page"
mkdir -p "$tmp/groups-bare/xlsx/report-53"
/usr/bin/python3 - "$tmp/groups/xlsx/report-53" "$tmp/groups-bare/xlsx/report-53" <<'PY' || fail "report 53 not read back"
import glob, os, sys
from openpyxl import load_workbook
books = glob.glob(sys.argv[1] + "/*.xlsx")
assert books, "no workbook"
wb = load_workbook(books[0])
for ws in wb.worksheets:
    assert ws.print_title_cols == "$A:$A", (ws.title, ws.print_title_cols)
    ws.print_title_cols = None
wb.save(os.path.join(sys.argv[2], os.path.basename(books[0])))
PY
/usr/bin/python3 "$src/scripts/lib/sheet-pdf.py" "$tmp/groups-bare" >"$tmp/groups-bare.log" 2>&1
status=$?
cat "$tmp/groups-bare.log"
[ "$status" -ne 0 ] || fail "report 53 without the groups' codes on pages 2 and on passed"
grep '^report-53/' "$tmp/groups-bare.log" | has 'Все ЛПУ.*по столбцам A-A, без названий стр. 2' \
  || fail "the pages of report 53 without the groups' codes are not named"

# Sheets whose rows are named in column E: printed three pages across without repeating the
# names, pages 2 and 3 are told; repeating them, every page is.
mkdir -p "$tmp/names/xlsx/made"
/usr/bin/python3 - "$tmp/names/xlsx/made/names.xlsx" <<'PY' || fail "test workbook not written"
import sys
from openpyxl import Workbook
wb = Workbook()
for title, repeat in (("Без повтора", False), ("С повтором", True)):
    ws = wb.create_sheet(title)
    ws.append(["№", "Код", "Год", "Месяц", "Отделение"] + ["Показатель %d" % i for i in range(1, 31)])
    for r in range(1, 11):
        ws.append([r, 100 + r, 2018, 3, "Отделение номер %d" % r] + [r * 1000 + i for i in range(1, 31)])
    for c in range(6, 36):
        ws.column_dimensions[ws.cell(1, c).column_letter].width = 14
    ws.column_dimensions["E"].width = 24
    ws.page_setup.orientation = "landscape"
    ws.page_setup.fitToWidth = 3
    ws.page_setup.fitToHeight = 0
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.print_title_rows = "$1:$1"
    if repeat:
        ws.print_title_cols = "$E:$E"
del wb["Sheet"]
wb.save(sys.argv[1])
PY
/usr/bin/python3 "$src/scripts/lib/sheet-pdf.py" "$tmp/names" >"$tmp/names.log" 2>&1
status=$?
cat "$tmp/names.log"
[ "$status" -ne 0 ] || fail "a sheet without its rows' names on pages 2 and 3 passed"
grep 'Без повтора' "$tmp/names.log" | has 'по столбцам E-E, без названий стр. 2,3' \
  || fail "the pages without names are not told"
grep 'С повтором' "$tmp/names.log" | has 'столбцы E-E, на каждой странице' \
  || fail "the sheet repeating its names is not checked as such"
echo "PASS"
