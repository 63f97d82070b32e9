# One frame of the game: every schedule of the real assembly, timed from the frame's first
# schedule to the end of its overlays (the swap and the frame's end are left out). Needs a display:
# run it under xvfb-run from the build folder, where its asset folder is linked in beside it.
if(TARGET velmora_game)
  velmora_bench(game_frame_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_frame_bench.cpp LIBS velmora_game)
  target_link_libraries(game_frame_bench PRIVATE benchmark::benchmark_main)
  add_dependencies(game_frame_bench assetgen_assets)
  add_custom_command(TARGET game_frame_bench POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rm -f $<TARGET_FILE_DIR:game_frame_bench>/assets
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${CMAKE_BINARY_DIR}/assets $<TARGET_FILE_DIR:game_frame_bench>/assets
    VERBATIM)
endif()
