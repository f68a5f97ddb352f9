# Empty compiler generated dependencies file for tolvek_core_tests.
# This may be replaced when dependencies are built.
