file(REMOVE_RECURSE
  "CMakeFiles/tolvek_core_autogen.dir/AutogenUsed.txt"
  "CMakeFiles/tolvek_core_autogen.dir/ParseCache.txt"
  "tolvek_core_autogen"
  "CMakeFiles/tolvek_core.dir/BuildInfo.cpp.o"
  "CMakeFiles/tolvek_core.dir/BuildInfo.cpp.o.d"
  "CMakeFiles/tolvek_core.dir/Currency.cpp.o"
  "CMakeFiles/tolvek_core.dir/Currency.cpp.o.d"
  "CMakeFiles/tolvek_core.dir/DocCheck.cpp.o"
  "CMakeFiles/tolvek_core.dir/DocCheck.cpp.o.d"
  "CMakeFiles/tolvek_core.dir/IntakeRoutines.cpp.o"
  "CMakeFiles/tolvek_core.dir/IntakeRoutines.cpp.o.d"
  "CMakeFiles/tolvek_core.dir/ReportPeriod.cpp.o"
  "CMakeFiles/tolvek_core.dir/ReportPeriod.cpp.o.d"
  "CMakeFiles/tolvek_core.dir/RunState.cpp.o"
  "CMakeFiles/tolvek_core.dir/RunState.cpp.o.d"
  "CMakeFiles/tolvek_core.dir/TolvekSettings.cpp.o"
  "CMakeFiles/tolvek_core.dir/TolvekSettings.cpp.o.d"
  "CMakeFiles/tolvek_core.dir/TolvekUtils.cpp.o"
  "CMakeFiles/tolvek_core.dir/TolvekUtils.cpp.o.d"
  "CMakeFiles/tolvek_core.dir/tolvek_core_autogen/mocs_compilation.cpp.o"
  "CMakeFiles/tolvek_core.dir/tolvek_core_autogen/mocs_compilation.cpp.o.d"
  "libtolvek_core.a"
  "libtolvek_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tolvek_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
