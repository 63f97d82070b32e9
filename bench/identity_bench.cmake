# Signing, verifying and the backup round trip at the real key-derivation cost.
if(TARGET identity)
  velmora_bench(identity_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/identity_bench.cpp LIBS identity)
endif()
