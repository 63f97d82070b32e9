// Scripted peers for the network tests and benchmark: a game database on 127.0.0.1 that sends the
// initial connection message, then answers from a script. Beast stays in peer.cpp, compiled once
// for every test and benchmark that uses it; the bare WebSocket peer under it is in ws_peer.h.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "spacetimedb-client/client/protocol/protocol.h"
#include "tests/spacetimedb-client/fixtures.h"

namespace stdbtest {

namespace protocol = spacetimedb::protocol;
namespace types = spacetimedb::types;
namespace bsatn = spacetimedb::bsatn;

class Peer;

// A server frame of `m`: compression 0 none, 1 Brotli, 2 gzip.
inline ByteVec frame(const protocol::ServerMessage& m, std::uint8_t compression = 0) {
  bsatn::Writer w;
  protocol::WriteServerMessage(w, m);
  ByteVec p = w.Take();
  if (compression == 1) return stdbtest::Frame(1, stdbtest::Brotli(p));
  if (compression == 2) return stdbtest::Frame(2, stdbtest::Gzip(p));
  return stdbtest::Frame(0, p);
}

// What the peer does after a client message: frames to send, then maybe end the connection.
struct Reply {
  std::vector<ByteVec> frames;
  enum { Stay, Drop } then = Stay;
};

// A scripted database on 127.0.0.1: sends the initial connection message and `opening`, then
// answers each client message with `respond`. Records the client messages and the close it saw.
class Database {
 public:
  using Respond = std::function<Reply(const ByteVec& clientMessage)>;
  Database(std::vector<ByteVec> opening, Respond respond);
  ~Database();
  std::string Uri() const;
  std::vector<ByteVec> Received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  // The close code of the connection, once the peer has seen it end: the client's close and the
  // peer's read of it race with the caller, so this waits up to 5 s for the end. 0 when the
  // connection did not end or ended without a close frame.
  int CloseCode() {
    std::unique_lock lock(mu_);
    endedCv_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; });
    return closeCode_;
  }

 private:
  std::mutex mu_;
  std::vector<ByteVec> received_;
  int closeCode_ = 0;
  bool ended_ = false;
  std::condition_variable endedCv_;
  std::unique_ptr<Peer> peer_;  // last: its thread ends before the records it writes go
};

}  // namespace stdbtest
