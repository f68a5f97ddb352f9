#!/usr/bin/env bash
# The first start's databases in a data folder on a share that refuses hard links and the rename
# flag (FAT, exFAT, FUSE without link): the report database, made under its working name, is put
# in place all the same and no working file stays; a file standing under a database's name is never
# replaced, and the start says it was not made. The share's terms come from the suite's preload
# library.
#
#   share-first-start-test.sh <preload library>
set -uo pipefail
preload=$1
source "$(dirname "$0")/../lib/account.sh"
source "$(dirname "$0")/../lib/samples.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$preload" ] || fail "no preload library $preload"

# Stand-ins for the tools: zared-createdb makes its last argument, the samples write nothing.
build=$tmp/build
mkdir -p "$build/db"
printf '#!/bin/sh\nfor a; do last=$a; done\nprintf "database %%s" "$last" >"$last"\n' >"$build/db/zared-createdb"
chmod +x "$build/db/zared-createdb"
write_samples() { return 0; }

export LD_PRELOAD=$preload ZARED_SHARE_REFUSES=rename-flags,hard-links
# The share's terms hold in this shell's programs.
touch "$tmp/probe"
! ln "$tmp/probe" "$tmp/probe-link" 2>/dev/null || fail "the preload library gave no share's terms"

data=$tmp/data
mkdir -p "$data"
out=$(make_data_databases "$build" "$data" "$data/stac2018.fdb" "$data/acts.fdb" 2>&1) || fail "not made: $out"
[ -f "$data/stac2018.fdb" ] || fail "no report database: $(ls -A "$data")"
[ -f "$data/acts.fdb" ] || fail "no acts database: $(ls -A "$data")"
grep -q "^database $data/.making-stac2018.fdb$" "$data/stac2018.fdb" || fail "not the working file: $(cat "$data/stac2018.fdb")"
left=$(ls -A "$data" | grep -v -x -e stac2018.fdb -e acts.fdb -e .zared-first-start.lock)
[ -z "$left" ] || fail "left behind: $left"

# A file under the name is kept: the placing refuses, the working file stays for the caller.
printf 'theirs' >"$tmp/taken.fdb"
printf 'ours' >"$tmp/.making-taken.fdb"
! _put_in_place "$tmp/.making-taken.fdb" "$tmp/taken.fdb" || fail "placed over a file"
[ "$(cat "$tmp/taken.fdb")" = theirs ] || fail "the file under the name was replaced"
ln -s "$tmp/nowhere" "$tmp/linked.fdb"
! _put_in_place "$tmp/.making-taken.fdb" "$tmp/linked.fdb" || fail "placed over a link"
[ ! -e "$tmp/nowhere" ] || fail "written through the link"
echo "ok"
