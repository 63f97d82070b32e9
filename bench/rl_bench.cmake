# The rl layer's hot paths without a display: matrix and quaternion maths, text measurement,
# image decoding (the shipped skin tone comes from the asset generator's own encoder).
velmora_bench(rl_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rl_bench.cpp LIBS rl_core assetgen)
