# The world kit: decoding the kit and layout and parsing every kit model on the CPU (the start-up
# cost of the world files), over the build's generated asset folder; a synthetic layout's decoding.
if(TARGET world_files AND TARGET rl_assets)
  velmora_bench(world_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/world_bench.cpp LIBS world_files rl_assets)
  target_compile_definitions(world_bench PRIVATE VELMORA_BUILD_ASSETS="${CMAKE_BINARY_DIR}/assets")
endif()
# The generated town on the GPU: the kit's start-up load plus the merged placement of the whole
# layout, and one frame of the town view with merging off and on, without and with the game's
# culling (draw calls per frame). Needs a display: run it under xvfb-run.
if(TARGET world AND TARGET velmora_game)
  velmora_bench(world_town_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/world_town_bench.cpp LIBS world velmora_game)
  target_compile_definitions(world_town_bench PRIVATE VELMORA_BUILD_ASSETS="${CMAKE_BINARY_DIR}/assets")
  add_dependencies(world_town_bench assetgen_assets)
endif()
