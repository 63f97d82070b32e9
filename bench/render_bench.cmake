# The renderer's benchmark program: one source per area (render_bench_<area>.cpp), all in one binary.
file(GLOB render_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/render_bench_*.cpp)
find_package(TinyGLTF REQUIRED)
velmora_bench(render_bench SOURCES ${render_bench_sources} LIBS rl_assets TinyGLTF::TinyGLTF)
# The program's main comes from Google Benchmark, so area sources hold only benchmarks.
target_link_libraries(render_bench PRIVATE benchmark::benchmark_main)
# The shared third-party test data beside the worktree (the robot figure); skipped when absent.
target_compile_definitions(render_bench PRIVATE RENDER_BENCH_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata")
# The generated people's bodies, from the build's asset folder.
target_compile_definitions(render_bench PRIVATE RENDER_BENCH_ASSETS="${CMAKE_BINARY_DIR}/assets")
# A model then its clips in a fresh process: time and page faults per pair (not a benchmark).
add_executable(glb_pair_faults ${CMAKE_CURRENT_LIST_DIR}/glb_pair_faults.cpp)
target_link_libraries(glb_pair_faults PRIVATE rl_assets)
