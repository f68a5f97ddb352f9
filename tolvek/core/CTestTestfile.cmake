# CMake generated Testfile for 
# Source directory: /tmp/intake-proj/tolvek/core
# Build directory: /tmp/intake-proj/tolvek/core
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/tmp/intake-proj/tolvek/core/tolvek_core_tests[1]_include.cmake")
