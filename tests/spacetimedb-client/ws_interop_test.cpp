// The transport against a WebSocket peer written by others: the Node.js `ws` package, driven by
// ws-peer/server.js in its own process. Skipped where Node.js or the package is not installed
// (scripts/install-npm.sh installs it).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "spacetimedb-client/client/ws/ws.h"

// posix_spawn is passed the current environment through this POSIX global.
extern char** environ;

namespace {

namespace ws = spacetimedb::ws;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first executable `name` on PATH, or empty.
std::string onPath(const std::string& name) {
  // An unset PATH searches nothing, and an empty entry means the current directory.
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path p = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// server.js in a child process. Its standard input stays open while the peer lives: closing it
// (or this process dying) ends the peer.
class NodePeer : public ::testing::Test {
 protected:
  // Skips rather than fails when node or the ws package is missing. The pipe ends the child does
  // not use are closed in the child by file actions and in the parent after the spawn, so the peer
  // sees end of input only once stdin_ is closed.
  void SetUp() override {
    const std::string node = onPath("node");
    const fs::path dir = VELMORA_WS_PEER_DIR;
    if (node.empty()) GTEST_SKIP() << "node is not installed";
    if (!fs::exists(dir / "node_modules" / "ws" / "package.json")) {
      GTEST_SKIP() << "the ws package is not installed; run scripts/install-npm.sh";
    }
    // `in` carries the test's writes to the child's standard input, and `out` carries the child's
    // standard output back.
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // After dup2 the original descriptors are closed in the child, so it holds no stray write end
    // of its own input pipe that would keep it from ever seeing end of input.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const std::string script = (dir / "server.js").string();
    char* argv[] = {const_cast<char*>(node.c_str()), const_cast<char*>(script.c_str()),
                    const_cast<char*>("0"), nullptr};
    const int rc = ::posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    // This is checked only after the descriptors are stored, so TearDown closes them even when the
    // spawn failed.
    ASSERT_EQ(rc, 0) << "cannot start " << node;
    // The first line must read "port " followed by a number, and that remainder becomes the port
    // of the URI.
    const std::string first = Line();
    ASSERT_TRUE(first.starts_with("port ")) << "peer said " << Quote(first);
    uri_ = "ws://127.0.0.1:" + first.substr(5);
  }

  void TearDown() override {
    // Closing stdin first tells the peer to end, so the waitpid below returns instead of waiting
    // forever.
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  // The peer's next line of output; empty when it has ended.
  std::string Line() {
    // The loop reads one byte at a time, so nothing past the newline is consumed. End of file or a
    // read error ends the line, possibly empty.
    std::string line;
    char c = 0;
    while (::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // fmt's {:?} prints the string quoted with its control characters escaped, so an odd reply stays
  // readable.
  static std::string Quote(const std::string& s) { return fmt::format("{:?}", s); }

  // Returns null after recording a failure, so callers check it with ASSERT_NE before use.
  std::unique_ptr<ws::Connection> Dial() {
    ws::Settings s;
    s.DialTimeout = 10s;
    auto conn = ws::NewConnection().WithUri(uri_).WithDatabaseName("db").WithSettings(s).Build(
        korrin::Context::Background());
    EXPECT_TRUE(conn.has_value()) << conn.error().Text();
    return conn ? std::move(*conn) : nullptr;
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string uri_;
};

TEST_F(NodePeer, MovesBinaryFramesBothWaysAndClosesAsTheClient) {
  auto conn = Dial();
  ASSERT_NE(conn, nullptr);
  auto bg = korrin::Context::Background();
  // Sizes around the frame header's 7-bit, 16-bit and 64-bit length forms.
  for (std::size_t n : {std::size_t{1}, std::size_t{125}, std::size_t{126}, std::size_t{65535},
                        std::size_t{65536}, std::size_t{3} << 20}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> msg(n);
    // The byte pattern depends on both the index and the size, so a truncated or shifted echo does
    // not compare equal.
    for (std::size_t i = 0; i < n; ++i) msg[i] = static_cast<std::uint8_t>(i * 7 + n);
    ASSERT_TRUE(conn->Send(bg, msg).has_value());
    auto echo = conn->Recv(bg);
    ASSERT_TRUE(echo.has_value()) << echo.error().Text();
    EXPECT_EQ(*echo, msg);
  }
  EXPECT_TRUE(conn->Close().has_value());
  // The peer prints the close it received, which shows that the client sent status 1000 with its
  // reason.
  EXPECT_EQ(Line(), "closed 1000 client disconnect");
}

TEST_F(NodePeer, APeerCloseCarriesItsStatusAndReason) {
  auto conn = Dial();
  ASSERT_NE(conn, nullptr);
  auto bg = korrin::Context::Background();
  const std::string ask = "close 4000 going away";
  // This text is a command to the peer, which answers by closing with the given status and reason.
  ASSERT_TRUE(conn->Send(bg, std::vector<std::uint8_t>(ask.begin(), ask.end())).has_value());
  auto got = conn->Recv(bg);
  ASSERT_FALSE(got.has_value());
  // As gives the typed close details, or null when the error is of another kind.
  const auto* closed = got.error().As<ws::ClosedByPeer>();
  ASSERT_NE(closed, nullptr) << got.error().Text();
  EXPECT_EQ(closed->Code, 4000);
  EXPECT_EQ(closed->Reason, "going away");
  EXPECT_EQ(got.error().Text(), "ws: closed by peer: status 4000 \"going away\"");
}

}  // namespace
