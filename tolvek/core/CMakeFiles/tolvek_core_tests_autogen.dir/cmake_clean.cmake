file(REMOVE_RECURSE
  "CMakeFiles/tolvek_core_tests_autogen"
  "tolvek_core_tests_autogen/mocs_compilation.cpp"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/tolvek_core_tests_autogen.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
