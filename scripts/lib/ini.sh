# Settings files of the programs from the shell, read and written by the programs' own reader
# (the tool zared-ini of the build folder BUILD_DIR): what the script reads is what the programs
# read, whatever the file's code page, the case of its names, the blanks around a section's name
# or "=", or a comment after a section header; a key outside the named section is never read or
# changed (vorlask.ini holds one section per year database, each with its own MainSDB), and of
# two sections of one name only the first counts, as for the programs. Values are given and
# printed in UTF-8 and written in the file's own code page. Sourced by scripts/lib/run-settings.sh.

_ini() {
  "${BUILD_DIR:?}/platform/ini/zared-ini" "$@"
}

# The value of a key of a section, empty when missing.
ini_value() {
  _ini get "$1" "$2" "$3" || true
}

# Whether the section has the key (empty or not).
ini_has_key() {
  _ini get "$1" "$2" "$3" >/dev/null
}

# Sets the key of the section to the value, keeping the file's other lines; status 1 when the
# section has no such key.
ini_set() {
  ini_has_key "$1" "$2" "$3" && _ini set "$1" "$2" "$3" "$4"
}

# Adds "key=value" below the section's last line, the section at the end of the file when it is
# missing (the file is made when missing).
ini_add() {
  _ini set "$1" "$2" "$3" "$4"
}

# The same for a value kept in the DOS code page: the names of the databases under [DataBases].
ini_add_oem() {
  _ini set-oem "$1" "$2" "$3" "$4"
}

# A key written for another data folder is set to this one, and the change is told (with the
# note after the old value, when given; as of the file SHOWN, when FILE is a working copy of it);
# the rest of the file stays as the user left it. The tool's status when the value could not be
# written (the tool says why: 3 for a value the file's code page cannot hold).
ini_point() {
  local file=$1 sect=$2 key=$3 value=$4 note=${5:-} shown=${6:-$1} old
  if ! old=$(_ini get "$file" "$sect" "$key"); then
    echo "$shown: в разделе [$sect] нет ключа $key; программа не найдет \"$value\", пока в нем нет строки $key=$value" >&2
    return 0
  fi
  [ "$old" = "$value" ] && return 0
  _ini set "$file" "$sect" "$key" "$value" || return
  echo "$shown: [$sect] $key был \"$old\"${note:+ ($note)}, теперь \"$value\""
}
