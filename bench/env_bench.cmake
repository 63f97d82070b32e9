# The environment's costs: terrain heights (and, as they land, colours, chunks, colliders, culling),
# and the sky and time (painted textures, star crosses, the frame beside a dome repaint).
velmora_bench(env_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/env_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/env_sky_bench.cpp
  LIBS velmora_env rl_assets rl_core)
