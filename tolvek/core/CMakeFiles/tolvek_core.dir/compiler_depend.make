# Empty compiler generated dependencies file for tolvek_core.
# This may be replaced when dependencies are built.
