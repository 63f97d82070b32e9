# Window, input and text logic on the headless backend (no display).
velmora_test(core_test LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp LIBS rl_core)
# The measured-width table reads the installed faces the game embeds.
target_compile_definitions(core_test PRIVATE
  VELMORA_INTER_FONT="/usr/share/fonts/opentype/inter/Inter-Regular.otf"
  VELMORA_COURIER_FONT="/usr/share/fonts/opentype/courier-prime/Courier Prime.otf")

# A known scene drawn in a real window; its screenshot lands in this build folder.
velmora_test(core_gl_test LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_gl_test.cpp LIBS rl_core GL)
target_compile_definitions(core_gl_test PRIVATE VELMORA_TEST_OUT="${CMAKE_CURRENT_BINARY_DIR}")

# The window example without a display: it must stop with the window message and a non-zero exit.
if(TARGET window_example)
  add_test(NAME window_example_no_display
    COMMAND sh -c "out=$(env -u DISPLAY -u WAYLAND_DISPLAY \"$0\" --frames 1 2>&1); status=$?; echo \"$out\"; [ $status -ne 0 ] && echo \"$out\" | grep -q 'window: cannot open a window: no display'"
            $<TARGET_FILE:window_example>)
  set_tests_properties(window_example_no_display PROPERTIES LABELS platform TIMEOUT 60)
  # Under a display it runs a few frames and writes its screenshot next to itself.
  add_test(NAME window_example COMMAND window_example --frames 3)
  set_tests_properties(window_example PROPERTIES LABELS "platform;gl" TIMEOUT 120)
endif()

# Mesa's GL driver leaves a few small blocks behind per context and is unloaded before the leak
# check runs, so its frames show as "<unknown module>" and cannot be suppressed by name. The GL
# suites therefore skip the leak check in sanitizer builds; the CPU side of the same code is
# leak-checked in core_test. Address and undefined-behaviour checks stay on.
if(VELMORA_SANITIZE)
  set_property(TEST core_gl_test APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  if(TARGET window_example)
    set_property(TEST window_example APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()

# The image budget through the one image decoder: hostile files and every limit at and one past it.
find_package(ZLIB REQUIRED)
velmora_test(image_test LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_test.cpp LIBS rl_core ZLIB::ZLIB)
