file(REMOVE_RECURSE
  "CMakeFiles/tolvek_core_tests_autogen.dir/AutogenUsed.txt"
  "CMakeFiles/tolvek_core_tests_autogen.dir/ParseCache.txt"
  "tolvek_core_tests_autogen"
  "CMakeFiles/tolvek_core_tests.dir/tests/DocCheckTest.cpp.o"
  "CMakeFiles/tolvek_core_tests.dir/tests/DocCheckTest.cpp.o.d"
  "CMakeFiles/tolvek_core_tests.dir/tests/IntakeRoutinesTest.cpp.o"
  "CMakeFiles/tolvek_core_tests.dir/tests/IntakeRoutinesTest.cpp.o.d"
  "CMakeFiles/tolvek_core_tests.dir/tests/ReportPeriodTest.cpp.o"
  "CMakeFiles/tolvek_core_tests.dir/tests/ReportPeriodTest.cpp.o.d"
  "CMakeFiles/tolvek_core_tests.dir/tests/TolvekUtilsTest.cpp.o"
  "CMakeFiles/tolvek_core_tests.dir/tests/TolvekUtilsTest.cpp.o.d"
  "CMakeFiles/tolvek_core_tests.dir/tolvek_core_tests_autogen/mocs_compilation.cpp.o"
  "CMakeFiles/tolvek_core_tests.dir/tolvek_core_tests_autogen/mocs_compilation.cpp.o.d"
  "tolvek_core_tests"
  "tolvek_core_tests.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tolvek_core_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
