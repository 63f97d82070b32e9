# The paper interface's CPU side per frame: laying out and painting a whole form into the
# recording backend, and measuring a form's worth of labels; the minimap and compass per frame and
# painting the full map (its layout comes from the generated asset folder).
if(TARGET velmora_paper)
  velmora_bench(game_ui_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_ui_bench.cpp LIBS velmora_paper bench_alloc)
  target_link_libraries(game_ui_bench PRIVATE benchmark::benchmark_main)
  target_compile_definitions(game_ui_bench PRIVATE VELMORA_BENCH_ASSETS="${CMAKE_BINARY_DIR}/assets")
  add_dependencies(game_ui_bench assetgen_assets)
endif()
