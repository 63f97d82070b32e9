# The 2D layer's CPU side: ordering the draw list, stepping animations, and a whole headless frame
# of N sprites (collection, sort, placement; the GL calls are no-ops without a context).
if(TARGET korrin_render)
  velmora_bench(sprite_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sprite_bench.cpp LIBS korrin_render bench_alloc)
  target_link_libraries(sprite_bench PRIVATE benchmark::benchmark_main)
endif()
