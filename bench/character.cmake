# The characters: the two-bone limb solver, run several times per character per frame (a solve
# against two planes, a branch rotation on a full skeleton, a whole limb bend as the rigs do it), and
# one frame of the character systems for crowds of 1, 150 and 420 people, and one fixed step of the
# traversal search for 420 moving characters on the real physics, and one fixed step of one moving
# ragdoll (its ground rays and sweeps), and one frame of the contact rig for one body against a wall
# and in the open.
if(TARGET character)
  velmora_bench(character_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/character_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/character_frame_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/traversal_bench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ragdoll_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/contact_bench.cpp
    LIBS character bench_alloc)
  target_link_libraries(character_bench PRIVATE benchmark::benchmark_main)
endif()
