# Virtual character benchmarks: crowds walking over a terrain mesh.
velmora_bench(krn_character_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/krn_character_bench.cpp LIBS krn bench_alloc)
