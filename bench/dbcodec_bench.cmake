# Encoding, decoding, decompression and cache application of the database client.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLIENC_BENCH REQUIRED IMPORTED_TARGET libbrotlienc)
velmora_bench(dbcodec_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbcodec_bench.cpp
  LIBS bindings stdb_protocol ZLIB::ZLIB PkgConfig::BROTLIENC_BENCH)
