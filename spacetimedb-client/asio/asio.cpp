// Boost.Asio, its TLS part and Beast, compiled once for the whole program. Every target that
// includes them links stdb_asio, whose separate-compilation switches make the headers declare
// what is defined here instead of compiling it into each file again.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
