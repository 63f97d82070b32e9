# The lit program's generation, compile + link and full-screen cost by lamp count, and spotlight
# gathering. The GL benchmarks need a display (run under xvfb-run).
velmora_bench(shading_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/shading_bench.cpp LIBS shading bench_alloc)
