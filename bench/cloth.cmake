# The cloth solver on a garment-sized mesh: one fixed step, and a whole frame of solver work.
if(TARGET korrin_render)
  velmora_bench(cloth_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloth_bench.cpp LIBS korrin_render)
endif()
