# Vehicles: one fixed step of the vehicle systems among 400 residents with 5 moving vehicles, and
# a whole fixed step (physics included) with 5 driven vehicles and 50 characters on flat ground.
if(TARGET vehicle AND TARGET assetgen AND TARGET world_files)
  velmora_bench(vehicle_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/vehicle_bench.cpp
    LIBS vehicle world_files assetgen)
endif()
