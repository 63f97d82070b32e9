velmora_test(math_test LABELS math SOURCES ${CMAKE_CURRENT_LIST_DIR}/math_test.cpp LIBS rl_math)
