// velmora-standin: runs the local stand-in of the game database until interrupted or until its
// lifetime ends.
//
//   velmora-standin [--port N] [--database NAME] [--lifetime SECONDS]
//
// Defaults: port $STANDIN_PORT or 3000, database $SPACETIMEDB_DATABASE or "velmora", lifetime
// $STANDIN_LIFETIME or 86400 seconds. Prints the host address to use as SPACETIMEDB_SERVER.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/standin/standin.h"

namespace {

std::string EnvOr(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

bool ParseNumber(const std::string& text, long min, long max, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

int Usage() {
  std::fputs("usage: velmora-standin [--port N] [--database NAME] [--lifetime SECONDS]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port = EnvOr("STANDIN_PORT", "3000");
  std::string database = EnvOr("SPACETIMEDB_DATABASE", "velmora");
  std::string lifetime = EnvOr("STANDIN_LIFETIME", "86400");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage();
    if (arg == "--port")
      port = argv[++i];
    else if (arg == "--database")
      database = argv[++i];
    else if (arg == "--lifetime")
      lifetime = argv[++i];
    else
      return Usage();
  }
  standin::Settings settings;
  long n = 0;
  if (!ParseNumber(port, 0, 65535, n)) {
    std::fprintf(stderr, "velmora-standin: invalid port %s\n", port.c_str());
    return 2;
  }
  settings.Port = static_cast<std::uint16_t>(n);
  if (!ParseNumber(lifetime, 1, 10L * 365 * 86400, n)) {
    std::fprintf(stderr, "velmora-standin: invalid lifetime %s\n", lifetime.c_str());
    return 2;
  }
  settings.Lifetime = std::chrono::seconds(n);
  settings.Database = database;

  // Interrupts are taken by sigtimedwait below, so every thread must have them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto server = standin::Server::Start(settings);
  if (!server) {
    std::fprintf(stderr, "velmora-standin: %s\n", server.error().Text().c_str());
    return 1;
  }
  std::printf("velmora-standin: database \"%s\" at %s (SPACETIMEDB_SERVER=http://127.0.0.1:%u)\n",
              database.c_str(), (*server)->Uri().c_str(), (*server)->Port());
  std::fflush(stdout);
  const timespec tick{0, 200'000'000};
  while (!(*server)->Stopped()) {
    if (sigtimedwait(&signals, nullptr, &tick) > 0) break;
  }
  (*server)->Stop();
  return 0;
}
