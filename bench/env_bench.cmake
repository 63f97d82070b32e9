# The environment's costs: terrain heights (and, as they land, colours, chunks, colliders, culling).
velmora_bench(env_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/env_bench.cpp LIBS velmora_env rl_assets rl_core)
