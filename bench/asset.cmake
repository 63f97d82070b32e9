# Asset stores and the path loader: handle resolution, adds with slot reuse, repeated loads.
if(TARGET korrin_asset)
  velmora_bench(asset_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/asset_bench.cpp LIBS korrin_asset bench_alloc)
  target_link_libraries(asset_bench PRIVATE benchmark::benchmark_main)
endif()
