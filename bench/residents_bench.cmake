# The crowd: the residents' systems for 4,199 far residents, and the culling of 420 people.
if(TARGET velmora_crowd)
  velmora_bench(residents_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/residents_bench.cpp LIBS velmora_crowd bench_alloc)
  target_link_libraries(residents_bench PRIVATE benchmark::benchmark_main)
endif()
