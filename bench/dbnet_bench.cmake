# Round trips of procedure calls through the database connection to a local scripted database.
include(${PROJECT_SOURCE_DIR}/tests/spacetimedb-client/peer.cmake)
velmora_bench(dbnet_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbnet_bench.cpp
  LIBS stdb_client stdb_test_peer)
