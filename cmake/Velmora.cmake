# Shared helpers for the module, test and benchmark lists.

# No precompiled header for GoogleTest: one shared through REUSE_FROM by every test program was
# measured on 70 test sources (g++ 12, -O2 -g1, no compiler cache) at 964 CPU-s against 940 without:
# the parse it saves is smaller than the cost of loading its 88 MB image per source, and the changed
# inlining raised false -Warray-bounds warnings in two tests.
# velmora_test(<name> LABELS <label>... SOURCES <file>... LIBS <target>... [GL])
# One GoogleTest executable per module. Every test of it carries the given labels; GL marks
# suites that need a display (the test script runs them under xvfb-run).
function(velmora_test name)
  cmake_parse_arguments(T "GL" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set(labels ${T_LABELS})
  if(T_GL)
    list(APPEND labels gl)
  endif()
  # One CTest entry per executable keeps discovery cheap; --gtest_brief keeps the log short.
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  math(EXPR limit "600 * ${VELMORA_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${limit})
endfunction()

# velmora_bench(<name> SOURCES <file>... LIBS <target>...)
function(velmora_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# velmora_example(<target> SOURCES <file>... LIBS <target>... [ASSETS] [SCREENSHOT <file name>]
#                 [DEFINES <definition>...] [TEST <test name>] [ARGS <arg>...] [COMMAND <command>...]
#                 [LABELS <label>...] [TIMEOUT <seconds>] [NO_LEAK_CHECK])
# One small runnable example. ASSETS builds the generated asset folder first; SCREENSHOT names the
# EXAMPLE_SCREENSHOT file in the example's build folder. With LABELS it is also a test (named TEST,
# by default the target) that runs the example with ARGS, or COMMAND in its place. NO_LEAK_CHECK
# turns the sanitizer's leak check off for it: Mesa's GL driver leaks a little per context.
function(velmora_example name)
  cmake_parse_arguments(E "ASSETS;NO_LEAK_CHECK" "SCREENSHOT;TEST;TIMEOUT"
                        "SOURCES;LIBS;DEFINES;ARGS;COMMAND;LABELS" ${ARGN})
  add_executable(${name} ${E_SOURCES})
  target_link_libraries(${name} PRIVATE ${E_LIBS})
  if(E_ASSETS)
    add_dependencies(${name} assetgen_assets)
  endif()
  if(E_SCREENSHOT)
    list(APPEND E_DEFINES EXAMPLE_SCREENSHOT="${CMAKE_CURRENT_BINARY_DIR}/${E_SCREENSHOT}")
  endif()
  if(E_DEFINES)
    target_compile_definitions(${name} PRIVATE ${E_DEFINES})
  endif()
  if(NOT E_LABELS OR NOT VELMORA_TESTS)
    return()
  endif()
  if(NOT E_TEST)
    set(E_TEST ${name})
  endif()
  if(NOT E_COMMAND)
    set(E_COMMAND ${name} ${E_ARGS})
  endif()
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT 120)
  endif()
  math(EXPR E_TIMEOUT "${E_TIMEOUT} * ${VELMORA_TIMEOUT_SCALE}")
  add_test(NAME ${E_TEST} COMMAND ${E_COMMAND})
  set_tests_properties(${E_TEST} PROPERTIES LABELS "${E_LABELS}" TIMEOUT ${E_TIMEOUT})
  if(VELMORA_SANITIZE AND E_NO_LEAK_CHECK)
    set_property(TEST ${E_TEST} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endfunction()

# velmora_types_keys(<test>...)
# Tests that drive a real window with xdotool type into whichever window holds the keyboard focus,
# and under Xvfb (no window manager) GLFW hands the focus to every window it opens: a window of a
# suite running beside them takes their keys, or they type into it. They run alone, so `ctest -j`
# stays safe.
function(velmora_types_keys)
  if(NOT VELMORA_TESTS)  # the examples exist without their tests then
    return()
  endif()
  set_tests_properties(${ARGN} PROPERTIES RUN_SERIAL TRUE)
endfunction()
