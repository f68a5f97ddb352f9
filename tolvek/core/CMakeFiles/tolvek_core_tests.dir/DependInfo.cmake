
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/tmp/intake-proj/tolvek/core/tests/DocCheckTest.cpp" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tests/DocCheckTest.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tests/DocCheckTest.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/tests/IntakeRoutinesTest.cpp" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tests/IntakeRoutinesTest.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tests/IntakeRoutinesTest.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/tests/ReportPeriodTest.cpp" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tests/ReportPeriodTest.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tests/ReportPeriodTest.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/tests/TolvekUtilsTest.cpp" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tests/TolvekUtilsTest.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tests/TolvekUtilsTest.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/tolvek_core_tests_autogen/mocs_compilation.cpp" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tolvek_core_tests_autogen/mocs_compilation.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core_tests.dir/tolvek_core_tests_autogen/mocs_compilation.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/tmp/intake-proj/tolvek/core/CMakeFiles/tolvek_core.dir/DependInfo.cmake"
  "/tmp/intake-proj/platform/testing/CMakeFiles/zared_testing.dir/DependInfo.cmake"
  "/tmp/intake-proj/platform/db/CMakeFiles/platform_db.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
