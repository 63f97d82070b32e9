# The physics plugin's fixed step beside a plain step of the same krn world (plugin overhead).
velmora_bench(physics_plugin_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/physics_plugin_bench.cpp
  LIBS korrin_physics bench_alloc)
