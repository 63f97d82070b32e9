# The renderer's frame on the headless backend: point-light selection, light gathering and the
# model draw list (GL calls are no-ops there, so the figures are the CPU side of a frame).
velmora_bench(korrin_render_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/korrin_render_bench.cpp LIBS korrin_render)
target_link_libraries(korrin_render_bench PRIVATE benchmark::benchmark_main)
