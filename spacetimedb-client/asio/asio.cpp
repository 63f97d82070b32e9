// Boost.Asio compiled once for the whole program. Every target that includes it links stdb_asio,
// whose separate-compilation switches make the headers declare what is defined here instead of
// compiling it into each file again. Its TLS part (asio_ssl.cpp) and Beast (beast.cpp) are in
// files of their own so the three build in parallel.
#include <boost/asio/impl/src.hpp>
