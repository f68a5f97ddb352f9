# Empty custom commands generated dependencies file for tolvek_core_autogen.
# This may be replaced when dependencies are built.
