# The framework's benchmarks (korrin_bench_framework.cpp) sit in korrin_bench; propagation needs
# the transform library too.
if(TARGET korrin_bench AND TARGET korrin_transform)
  target_link_libraries(korrin_bench PRIVATE korrin_transform)
endif()
