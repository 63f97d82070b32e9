# Round trips of procedure calls through the database connection to a local scripted database.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.74 REQUIRED)
pkg_check_modules(BROTLIENC_NETBENCH REQUIRED IMPORTED_TARGET libbrotlienc)
velmora_bench(dbnet_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbnet_bench.cpp
  LIBS stdb_client stdb_asio ZLIB::ZLIB PkgConfig::BROTLIENC_NETBENCH)
