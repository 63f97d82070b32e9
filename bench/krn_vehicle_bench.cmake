# Stepping worlds of driving vehicles through the physics interface.
velmora_bench(krn_vehicle_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/krn_vehicle_bench.cpp LIBS krn)
