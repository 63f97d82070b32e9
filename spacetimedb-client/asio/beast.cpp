// Boost.Beast compiled once for the whole program (see asio.cpp).
#include <boost/beast/src.hpp>
