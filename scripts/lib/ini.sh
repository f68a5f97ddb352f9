# Settings files of the programs (sections, "key=value" lines, CR LF line ends) from the shell:
# read a key, set it keeping the other lines, and point a key at a path with the change told.
# Sourced by scripts/run.

# The value of a key in a settings file, empty when missing.
ini_value() {
  tr -d '\r' <"$1" | awk -v key="$2" '
    { k = $0; sub(/=.*/, "", k); gsub(/^[ \t]+|[ \t]+$/, "", k) }
    index($0, "=") && tolower(k) == tolower(key) { sub(/^[^=]*=/, ""); gsub(/^[ \t]+|[ \t]+$/, ""); print; exit }'
}

# Sets every line "key=..." of a settings file to the value, keeping the file's other lines
# (and its owner and mode); status 1 when the file has no such key.
ini_set() {
  local file=$1 key=$2 value=$3 tmp
  tmp=$(mktemp)
  if ! VALUE=$value awk -v key="$key" '
      { line = $0; sub(/\r$/, "", line); k = line; sub(/=.*/, "", k); gsub(/^[ \t]+|[ \t]+$/, "", k) }
      index(line, "=") && tolower(k) == tolower(key) { print k "=" ENVIRON["VALUE"] "\r"; found = 1; next }
      { print }
      END { exit !found }' "$file" >"$tmp"; then
    rm -f "$tmp"
    return 1
  fi
  cat "$tmp" >"$file"
  rm -f "$tmp"
}

# A settings file written for another data folder (or another tree) is set to this one, and
# the change is told; the rest of the file stays as the user left it.
ini_point() {
  local file=$1 key=$2 value=$3 old
  old=$(ini_value "$file" "$key")
  [ "$old" = "$value" ] && return 0
  if ini_set "$file" "$key" "$value"; then
    echo "$file: $key был \"$old\", теперь \"$value\""
  else
    echo "$file: нет ключа $key; программа не найдет \"$value\", пока в файле нет строки $key=$value" >&2
  fi
}
