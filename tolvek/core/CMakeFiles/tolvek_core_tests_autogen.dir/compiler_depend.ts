# CMAKE generated file: DO NOT EDIT!
# Timestamp file for custom commands dependencies management for tolvek_core_tests_autogen.
