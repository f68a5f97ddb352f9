# Project-wide helpers: one library per folder, one test executable per tests/ folder.

function(zared_add_subdirectories)
  foreach(pattern IN LISTS ARGN)
    file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${pattern})
    list(SORT dirs)
    foreach(dir IN LISTS dirs)
      if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
      endif()
    endforeach()
  endforeach()
endfunction()

# zared_library(<name> [SOURCES ...] LIBS ...): a static library of the folder's
# .cpp files (all of them unless SOURCES is given), its folder on the include path.
function(zared_library name)
  cmake_parse_arguments(Z "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT Z_SOURCES)
    file(GLOB Z_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_library(${name} STATIC ${Z_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
  # The source folder reaches code through zared::sourceDir(), never as a definition, so that
  # no object but that one depends on where the tree was cloned.
  target_link_libraries(${name} PUBLIC ${Z_LIBS} zared_source_dir)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# zared_tests(<name> LIBS ...): tests/*.cpp of the current folder as one GoogleTest
# executable; each test case becomes its own CTest test so that CTest runs them in parallel.
# SCREEN <file>: the offscreen platform's screens as that file sets them, instead of its default.
function(zared_tests name)
  cmake_parse_arguments(Z "" "SCREEN" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT Z_SOURCES)
    file(GLOB Z_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  endif()
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_LIBS} zared_testing GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  # The write hook of the crash tests (platform/testing/ChildTask.cpp), for the database engine
  # loaded later to bind to.
  target_link_options(${name} PRIVATE "LINKER:--export-dynamic-symbol=pwrite64")
  # The tests' own sources (mostly GoogleTest's macros) compile in about half the time at -Og,
  # with debug information as good; the code under test keeps the build type's optimisation.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og>)
  # A test counts as skipped only when it skipped itself (the marker of platform/testing's main);
  # a suite whose set-up failed exits non-zero and fails.
  # Under the sanitizers every test runs a few times slower.
  set(timeout 600)
  if(ZARED_SANITIZE)
    set(timeout 1800)
  endif()
  set(platform "offscreen")
  if(Z_SCREEN)
    set(platform "offscreen:configfile=${Z_SCREEN}")
  endif()
  set(props ENVIRONMENT "QT_QPA_PLATFORM=${platform}" TIMEOUT ${timeout} SKIP_REGULAR_EXPRESSION "\\[ ZARED SKIP \\]")
  if(Z_LABELS)
    list(APPEND props LABELS "${Z_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
