# Physics interface benchmarks, each beside the same work on plain Bullet.
velmora_bench(physics_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/physics_bench.cpp LIBS krn bench_alloc)
