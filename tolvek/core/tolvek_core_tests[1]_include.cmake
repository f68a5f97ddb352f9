if(EXISTS "/tmp/intake-proj/tolvek/core/tolvek_core_tests")
  if(NOT EXISTS "/tmp/intake-proj/tolvek/core/tolvek_core_tests[1]_tests.cmake" OR
     NOT "/tmp/intake-proj/tolvek/core/tolvek_core_tests[1]_tests.cmake" IS_NEWER_THAN "/tmp/intake-proj/tolvek/core/tolvek_core_tests" OR
     NOT "/tmp/intake-proj/tolvek/core/tolvek_core_tests[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/tmp/intake-proj/tolvek/core/tolvek_core_tests]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/tmp/intake-proj/tolvek/core]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[ENVIRONMENT;QT_QPA_PLATFORM=offscreen;LABELS;TIMEOUT;600]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[tolvek_core_tests_TESTS]==]
      CTEST_FILE [==[/tmp/intake-proj/tolvek/core/tolvek_core_tests[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[60]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/tmp/intake-proj/tolvek/core/tolvek_core_tests[1]_tests.cmake")
else()
  add_test(tolvek_core_tests_NOT_BUILT tolvek_core_tests_NOT_BUILT)
endif()
