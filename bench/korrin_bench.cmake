# The engine's benchmark program: one source per area (korrin_bench_<area>.cpp), all in one binary
# so one run reports every figure.
file(GLOB korrin_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/korrin_bench_*.cpp)
velmora_bench(korrin_bench SOURCES ${korrin_bench_sources} LIBS korrin_ecs bench_alloc)
# The framework's benchmarks join the same program once the framework library exists.
if(TARGET korrin)
  target_link_libraries(korrin_bench PRIVATE korrin)
endif()
