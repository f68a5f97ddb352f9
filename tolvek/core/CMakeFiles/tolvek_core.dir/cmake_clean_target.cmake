file(REMOVE_RECURSE
  "libtolvek_core.a"
)
