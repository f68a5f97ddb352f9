#!/usr/bin/env bash
# scripts/print-pdf keeps what it did not make: an --out folder that holds anything (a file, a
# hidden file, an empty subfolder), a path that is no folder and an empty name are refused by
# name with exit status 2 before anything is built or written, and what was there stays byte for
# byte; an empty folder is taken and the run writes into it. The refusals stop before anything
# is made, and the folder that is taken is given a --jobs filter that matches nothing, so no
# report is made and nothing is printed.
#
#   print-pdf-out-test.sh <source folder> <build folder>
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
# What a folder holds, names and contents, hidden entries included.
snapshot() { (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec md5sum {} + | sort); }

mkdir -p "$tmp/with-file" "$tmp/with-hidden" "$tmp/with-folder/empty" "$tmp/empty"
printf 'my notes\n' >"$tmp/with-file/notes.txt"
printf 'x' >"$tmp/with-hidden/.keep"
printf 'not a folder\n' >"$tmp/plain-file"

# The refused ones: the folder (or path) named in the message, nothing changed.
for out in "$tmp/with-file" "$tmp/with-hidden" "$tmp/with-folder" "$tmp/plain-file"; do
  if [ -d "$out" ]; then before=$(snapshot "$out"); else before=$(md5sum <"$out"); fi
  "$src/scripts/print-pdf" --out "$out" --jobs 'report-1' >"$tmp/refused.log" 2>&1
  status=$?
  cat "$tmp/refused.log"
  [ "$status" -eq 2 ] || fail "print-pdf --out $out exited $status, not 2"
  grep -qF "\"$out\"" "$tmp/refused.log" || fail "the refusal does not name $out"
  if [ -d "$out" ]; then after=$(snapshot "$out"); else after=$(md5sum <"$out"); fi
  [ "$before" = "$after" ] || fail "$out changed: $before -> $after"
done
grep -q 'не папка' <("$src/scripts/print-pdf" --out "$tmp/plain-file" 2>&1) || fail "a file is not told as no folder"
grep -q 'не пуста' <("$src/scripts/print-pdf" --out "$tmp/with-file" 2>&1) || fail "a folder with a file is not told as not empty"
"$src/scripts/print-pdf" --out '' >"$tmp/empty-name.log" 2>&1
[ $? -eq 2 ] || fail "an empty --out was not refused"
[ ! -e "$ZARED_DATA" ] || fail "a refused run made the data folder"

# The empty folder is taken: the run gets as far as the reports' list and writes its own files
# there (a report database is named, so that none is made: no report reads it).
"$src/scripts/print-pdf" --out "$tmp/empty" --database "$tmp/unread.fdb" --jobs 'no-such-report' >"$tmp/taken.log" 2>&1
status=$?
cat "$tmp/taken.log"
[ "$status" -eq 1 ] || fail "a filter matching no report exited $status, not 1"
grep -q 'Ни один отчет и ни один шаблон документа не подходит' "$tmp/taken.log" || fail "the empty folder was not taken"
[ -d "$tmp/empty/xlsx" ] && [ -f "$tmp/empty/vorlask.ini" ] || fail "the run wrote nothing into the empty folder"
echo "PASS"
