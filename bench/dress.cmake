# Dressing and garment cloth fitting on the generated people: one fit per cloth garment (what the
# frame in which a garment first appears pays), body shapes and shoe capsules, and dressing 420
# people per frame once they are dressed (allocations per frame reported).
if(TARGET character AND TARGET assetgen_assets)
  velmora_bench(dress_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/dress_bench.cpp LIBS character bench_alloc rl_assets)
  target_link_libraries(dress_bench PRIVATE benchmark::benchmark_main)
  target_compile_definitions(dress_bench PRIVATE ASSETGEN_BUILD_ASSETS="${CMAKE_BINARY_DIR}/assets")
  add_dependencies(dress_bench assetgen_assets)
endif()
