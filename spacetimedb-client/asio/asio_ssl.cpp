// Boost.Asio's TLS part compiled once for the whole program (see asio.cpp).
#include <boost/asio/ssl/impl/src.hpp>
