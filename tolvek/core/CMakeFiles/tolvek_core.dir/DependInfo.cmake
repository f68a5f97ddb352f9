
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/tmp/intake-proj/tolvek/core/BuildInfo.cpp" "tolvek/core/CMakeFiles/tolvek_core.dir/BuildInfo.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core.dir/BuildInfo.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/Currency.cpp" "tolvek/core/CMakeFiles/tolvek_core.dir/Currency.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core.dir/Currency.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/DocCheck.cpp" "tolvek/core/CMakeFiles/tolvek_core.dir/DocCheck.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core.dir/DocCheck.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/IntakeRoutines.cpp" "tolvek/core/CMakeFiles/tolvek_core.dir/IntakeRoutines.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core.dir/IntakeRoutines.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/ReportPeriod.cpp" "tolvek/core/CMakeFiles/tolvek_core.dir/ReportPeriod.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core.dir/ReportPeriod.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/RunState.cpp" "tolvek/core/CMakeFiles/tolvek_core.dir/RunState.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core.dir/RunState.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/TolvekSettings.cpp" "tolvek/core/CMakeFiles/tolvek_core.dir/TolvekSettings.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core.dir/TolvekSettings.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/TolvekUtils.cpp" "tolvek/core/CMakeFiles/tolvek_core.dir/TolvekUtils.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core.dir/TolvekUtils.cpp.o.d"
  "/tmp/intake-proj/tolvek/core/tolvek_core_autogen/mocs_compilation.cpp" "tolvek/core/CMakeFiles/tolvek_core.dir/tolvek_core_autogen/mocs_compilation.cpp.o" "gcc" "tolvek/core/CMakeFiles/tolvek_core.dir/tolvek_core_autogen/mocs_compilation.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
