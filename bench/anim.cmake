# Skeletal animation on the CPU: advancing many players, sampling a character's pose, custom posing.
if(TARGET korrin_render)
  velmora_bench(anim_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/anim_bench.cpp LIBS korrin_render bench_alloc)
  target_link_libraries(anim_bench PRIVATE benchmark::benchmark_main)
endif()
