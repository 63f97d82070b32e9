# The two-bone limb solver, run several times per character per frame: a solve against two planes,
# a branch rotation on a full skeleton, and a whole limb bend as the rigs do it.
if(TARGET character)
  velmora_bench(character_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/character_bench.cpp LIBS character)
  target_link_libraries(character_bench PRIVATE benchmark::benchmark_main)
endif()
