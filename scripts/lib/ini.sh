# Settings files of the programs (sections, "key=value" lines, CR LF line ends) from the shell:
# read a key of a section, set it keeping every other line, add a key to a section, and point a
# key at a path with the change told. Section and key names compare without regard to case; a
# key outside the named section is never read or changed (vorlask.ini holds one section per
# year database, each with its own MainSDB). Sourced by scripts/lib/run-settings.sh.

# The awk program's common part, for each line: `line` without its CR, `header` whether it opens
# a section, `cur` the section it belongs to (lower case), `name` its key as written (trimmed),
# `here` whether it is the key `key` of the section `sect`.
_ini_awk_head='
  { line = $0; sub(/\r$/, "", line); name = ""; header = (line ~ /^[ \t]*\[/) }
  header { s = line; sub(/^[ \t]*\[/, "", s); sub(/\][ \t]*$/, "", s); cur = tolower(s) }
  !header && index(line, "=") { name = line; sub(/=.*/, "", name); gsub(/^[ \t]+|[ \t]+$/, "", name) }
  { here = name != "" && cur == tolower(sect) && tolower(name) == tolower(key) }'

# The value of a key of a section, empty when missing.
ini_value() {
  LC_ALL=C awk -v sect="$2" -v key="$3" "$_ini_awk_head"'
    here { sub(/^[^=]*=/, "", line); gsub(/^[ \t]+|[ \t]+$/, "", line); print line; exit }' "$1"
}

# Whether the section has the key (empty or not).
ini_has_key() {
  LC_ALL=C awk -v sect="$2" -v key="$3" "$_ini_awk_head"'
    here { found = 1; exit }
    END { exit !found }' "$1"
}

# Rewrites the file through an awk program (given the variables sect, key and ENVIRON VALUE),
# keeping its owner and mode; status 1 when the program says so.
_ini_rewrite() {
  local file=$1 sect=$2 key=$3 value=$4 program=$5 tmp
  tmp=$(mktemp)
  if ! VALUE=$value LC_ALL=C awk -v sect="$sect" -v key="$key" "$_ini_awk_head$program" "$file" >"$tmp"; then
    rm -f "$tmp"
    return 1
  fi
  cat "$tmp" >"$file"
  rm -f "$tmp"
}

# Sets the key of the section to the value, keeping the file's other lines; status 1 when the
# section has no such key.
ini_set() {
  _ini_rewrite "$1" "$2" "$3" "$4" '
    here { print name "=" ENVIRON["VALUE"] "\r"; found = 1; next }
    { print }
    END { exit !found }'
}

# Adds "key=value" as the last line of the section, the section at the end of the file when it
# is missing.
ini_add() {
  _ini_rewrite "$1" "$2" "$3" "$4" '
    { lines[NR] = $0 }
    header && cur == tolower(sect) && !has { has = NR; next }
    !header && has && cur == tolower(sect) && line !~ /^[ \t]*$/ { last = NR }
    END {
      entry = key "=" ENVIRON["VALUE"] "\r"
      if (!has) {
        for (i = 1; i <= NR; i++) print lines[i]
        print "[" sect "]\r"
        print entry
        exit 0
      }
      at = last ? last : has
      for (i = 1; i <= NR; i++) { print lines[i]; if (i == at) print entry }
    }'
}

# A key written for another data folder is set to this one, and the change is told; the rest
# of the file stays as the user left it.
ini_point() {
  local file=$1 sect=$2 key=$3 value=$4 old
  old=$(ini_value "$file" "$sect" "$key")
  [ "$old" = "$value" ] && return 0
  if ini_set "$file" "$sect" "$key" "$value"; then
    echo "$file: [$sect] $key был \"$old\", теперь \"$value\""
  else
    echo "$file: в разделе [$sect] нет ключа $key; программа не найдет \"$value\", пока в нем нет строки $key=$value" >&2
  fi
}
