# The world kit: decoding the kit and layout and parsing every kit model on the CPU (the start-up
# cost of the world files), over the build's generated asset folder; a synthetic layout's decoding.
if(TARGET world_files AND TARGET rl_assets)
  velmora_bench(world_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/world_bench.cpp LIBS world_files rl_assets)
  target_compile_definitions(world_bench PRIVATE VELMORA_BUILD_ASSETS="${CMAKE_BINARY_DIR}/assets")
endif()
