# The account a script works for, as the programs take it. Sourced by scripts/run,
# scripts/create-db, scripts/print-pdf and scripts/lib/firebird.sh.
#
#   zared_home               HOME, else the account's home folder of the system's account database
#                            (set and exported); status 1, told in Russian, when neither is known
#   zared_reason_not_writable <path>
#                            why the account cannot make or replace <path>, in Russian (empty when
#                            it can): the nearest folder that is there and what keeps it closed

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

zared_reason_not_writable() {
  local path=$1 dir
  if [ -e "$path" ] && [ ! -w "$path" ]; then
    echo "нет прав на запись в $path (владелец $(_zared_owner "$path"))"
    return
  fi
  dir=$(dirname -- "$path")
  while [ ! -e "$dir" ] && [ "$dir" != / ]; do
    dir=$(dirname -- "$dir")
  done
  if [ ! -d "$dir" ]; then
    echo "$dir не папка"
  elif [ ! -w "$dir" ] || [ ! -x "$dir" ]; then
    echo "нет прав на запись в папку $dir (владелец $(_zared_owner "$dir"))"
  fi
}
