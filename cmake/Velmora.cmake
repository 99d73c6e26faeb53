# Helpers shared by every folder. Sources are collected by folder so that adding a file needs no edit here.

# velmora_collect_sources(<var> <dir>...): every .cpp/.h/.qml/.qrc below the folders, main.cpp left out.
function(velmora_collect_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${dir}/*.cpp ${dir}/*.h ${dir}/*.c ${dir}/*.qrc)
    list(APPEND files ${found})
  endforeach()
  list(FILTER files EXCLUDE REGEX "/main\\.cpp$")
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# velmora_add_resources(<target> <prefix> <dir>): every file below <dir> (but sources) as a Qt resource
# under <prefix>, keeping its path relative to <dir>.
function(velmora_add_resources target prefix dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*)
  list(FILTER found EXCLUDE REGEX "\\.(cpp|h|txt)$")
  if(found)
    set(rel)
    foreach(f IN LISTS found)
      file(RELATIVE_PATH r ${dir} ${f})
      set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${r})
    endforeach()
    string(MAKE_C_IDENTIFIER "${target}_${prefix}" resname)
    qt_add_resources(${target} ${resname} PREFIX ${prefix} FILES ${found})
  endif()
endfunction()

# velmora_add_test_suite(NAME <name> SOURCES <files> LIBS <targets> [GUI] [TIMEOUT <s>] [ENV <k=v>...]
#                        [LABELS <label>...])
# Time limits are multiplied by VELMORA_TEST_TIME_SCALE (larger in the sanitizers' build). The label
# "program" marks the cases that start the application as a program of its own, and "realtime" those that
# hold the extension program to real time: the test scripts run both last and two at a time (ctest -L / -LE).
# One test program per folder; every test case runs as its own CTest test (discovered at test time,
# under the test command's display and session bus).
function(velmora_add_test_suite)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${VELMORA_TEST_TIME_SCALE}")
  math(EXPR T_DISCOVERY_TIMEOUT "60 * ${VELMORA_TEST_TIME_SCALE}")
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE velmora_test_main_gui)
  else()
    target_link_libraries(${T_NAME} PRIVATE velmora_test_main_core)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} velmora_test_support GTest::gtest GTest::gmock Qt6::Test)
  # Qt values print readably in every failure message (tests/support/QtPrinters.h).
  target_compile_options(${T_NAME} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/QtPrinters.h)
  # Only the properties given: an empty value would take the next name for its own.
  # Every case finds GStreamer's plugin cache made (tests/CMakeLists.txt).
  set(properties TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED gstreamer_registry)
  if(T_ENV)
    list(APPEND properties ENVIRONMENT "${T_ENV}")
  endif()
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    # The case itself reports a hang shortly before its limit (tests/support/TestEnvironment.h).
    EXTRA_ARGS --hang-report-before=${T_TIMEOUT}
    DISCOVERY_TIMEOUT ${T_DISCOVERY_TIMEOUT}
    PROPERTIES ${properties})
endfunction()
