# The asset generator's cost: the whole folder, the world alone, one body with its clips, and the
# encoders.
if(TARGET assetgen)
  velmora_bench(assetgen_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/assetgen_bench.cpp LIBS assetgen)
endif()
