# A reducer call on the stand-in with many accounts and many subscribed connections.
if(TARGET standin)
  velmora_bench(standin_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin_bench.cpp
    LIBS standin identity stdb_protocol bindings stdb_asio)
endif()
