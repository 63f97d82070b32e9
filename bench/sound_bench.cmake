# The sound and particle costs: the particle step and the quad build at a full pool, the bank's
# start-up load from the build's asset folder, and the generator's sound share.
if(TARGET assetgen)
  velmora_bench(sound_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_bench.cpp LIBS velmora_sound assetgen rl_audio)
  target_compile_definitions(sound_bench PRIVATE ASSETGEN_BUILD_ASSETS="${CMAKE_BINARY_DIR}/assets")
endif()
