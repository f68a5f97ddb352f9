# The account a script works for, as the programs take it. Sourced by scripts/run,
# scripts/create-db, scripts/print-pdf and scripts/lib/firebird.sh.
#
#   zared_home               HOME, else the account's home folder of the system's account database
#                            (set and exported); status 1, told in Russian, when neither is known
#   zared_reason_not_writable <path>
#                            why the account cannot make or replace <path>, in Russian (empty when
#                            it can): the nearest folder that is there and what keeps it closed
#   zared_blocking_path <path>
#                            the file or folder that keeps the account from making or replacing
#                            <path> (empty when nothing does)
#   zared_owned_by_me <path> whether the account owns the file or folder (a link: the link itself)

zared_home() {
  [ -n "${HOME:-}" ] && return 0
  local home
  home=$(getent passwd "$(id -u)" 2>/dev/null | cut -d: -f6)
  if [ -z "$home" ] || [ ! -d "$home" ]; then
    echo "Переменная окружения HOME не задана, а домашняя папка пользователя $(id -un 2>/dev/null || id -u) в системе не найдена." \
      "Задайте HOME=<ваша домашняя папка> и запустите снова: в ней лежат настройки Firebird программ и папка данных по умолчанию." >&2
    return 1
  fi
  # The programs take the same folder when HOME is not set; the tools started from here get it.
  HOME=$home
  export HOME
}

# The owner of a file or folder, by name where the system names it.
_zared_owner() {
  stat -c %U -- "$1" 2>/dev/null || echo "?"
}

zared_blocking_path() {
  local path=$1 dir
  if [ -e "$path" ] && [ ! -w "$path" ]; then
    echo "$path"
    return
  fi
  # The nearest folder that is there: a folder the account may not search hides what is below it.
  dir=$(dirname -- "$path")
  while [ ! -e "$dir" ] && [ "$dir" != / ]; do
    dir=$(dirname -- "$dir")
  done
  if [ ! -d "$dir" ] || [ ! -w "$dir" ] || [ ! -x "$dir" ]; then
    echo "$dir"
  fi
}

zared_owned_by_me() {
  [ "$(stat -c %u -- "$1" 2>/dev/null)" = "$(id -u)" ]
}

zared_reason_not_writable() {
  local path=$1 blocker
  blocker=$(zared_blocking_path "$path")
  if [ -z "$blocker" ]; then
    return
  elif [ "$blocker" = "$path" ]; then
    echo "нет прав на запись в $path (владелец $(_zared_owner "$path"))"
  elif [ ! -d "$blocker" ]; then
    echo "$blocker не папка"
  else
    echo "нет прав на запись в папку $blocker (владелец $(_zared_owner "$blocker"))"
  fi
}
