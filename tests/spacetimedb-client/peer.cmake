# The scripted peers (peer.h, ws_peer.h) compiled once for the network tests and the benchmark:
# Beast's synchronous server side is heavy to instantiate in every file that starts a peer.
# Included from the tests and from the benchmarks, whichever comes first defines it.
if(NOT TARGET stdb_test_peer)
  find_package(ZLIB REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIENC_PEER REQUIRED IMPORTED_TARGET libbrotlienc)
  add_library(stdb_test_peer STATIC ${CMAKE_CURRENT_LIST_DIR}/peer.cpp)
  target_link_libraries(stdb_test_peer PUBLIC stdb_protocol stdb_asio ZLIB::ZLIB PkgConfig::BROTLIENC_PEER)
endif()
