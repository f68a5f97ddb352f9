#!/usr/bin/env bash
# The settings-file helpers of scripts/run: a key named by another data folder is set to the
# new path and the change told, the file's other lines (sections, code page bytes, CR LF,
# other keys) stay byte for byte, and a missing key is told, not invented.
set -uo pipefail
source "$(dirname "$0")/../lib/ini.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
ini=$tmp/vorlask.ini
{
  printf '[Params]\r\nAKTConStr=/old/acts.fdb\r\nWho_Detail=2\r\n[DataBases]\r\nStac2018='
  printf 'Стационар 2018' | iconv -f UTF-8 -t CP866
  printf '\r\n[Stac2018]\r\nmainsdb = /old/stac2018.fdb\r\nYear=2018\r\n'
} >"$ini"
chmod 644 "$ini"
expected=$tmp/expected.ini
sed 's#^AKTConStr=.*#AKTConStr=/new/acts.fdb\r#; s#^mainsdb = .*#mainsdb=/new/a b\&c/stac2018.fdb\r#' "$ini" >"$expected"

[ "$(ini_value "$ini" MainSDB)" = "/old/stac2018.fdb" ] || fail "value of a key with blanks round the ="
told=$(ini_point "$ini" MainSDB '/new/a b&c/stac2018.fdb'; ini_point "$ini" AKTConStr /new/acts.fdb; ini_point "$ini" Year 2018)
cmp -s "$ini" "$expected" || { diff <(cat -A "$ini") <(cat -A "$expected"); fail "file not as expected"; }
echo "$told" | grep -q 'MainSDB был "/old/stac2018.fdb", теперь "/new/a b&c/stac2018.fdb"' || fail "change not told: $told"
echo "$told" | grep -q 'Year' && fail "an unchanged key was told: $told"
[ "$(stat -c %a "$ini")" = 644 ] || fail "mode of the file changed"
missing=$(ini_point "$ini" ExcelPath /tree/templates 2>&1)
echo "$missing" | grep -q 'нет ключа ExcelPath' || fail "a missing key not told: $missing"
grep -q ExcelPath "$ini" && fail "a missing key was added"
echo PASS
