// velmora-harness: drives the game from a script, for tests. `velmora-harness --help` prints the
// options and every command (the table in commands.cpp).
//
// Builds the same application as the game, opens its window and runs it frame by frame with a
// fixed delta of 1/60 s; --clock wall gives each frame the time it really took, as the game's own
// loop does, so the fixed steps per frame show what the frame rate costs (performance runs). Input
// comes from the script only: the devices are not sampled, and the script's keys, buttons, pointer
// and wheel are written into the input resources right after the sampling step of each frame.
//
// The files: run.cpp the app and its frames, commands.cpp the script's commands, expect.cpp the
// expect language, dump.cpp and identity_state.cpp the state as JSON, picture.cpp what a shot
// shows, keys.cpp the key names, probes.cpp processor time and memory.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/harness/commands.h"
#include "tools/harness/run.h"

namespace {

// An option's value, or the message that names what is wrong with it.
using setter = const char* (*)(harness::options& o, const std::string& v);

struct option {
  std::string_view name;
  std::string_view usage;  // the value, then what it does
  setter set;
};

// --size and --shadow-map shrink the window and the sun's shadow map, and --msaa off draws one
// sample per pixel in place of the game's four: the suites check the game's state, and a software
// rasteriser pays for every sample of all three (four samples more than double its time per frame).
constexpr option table[] = {
    {"--out", "DIR\nwhere shots and dumps go (default: the current folder)",
     [](harness::options& o, const std::string& v) -> const char* {
       o.out = v;
       return nullptr;
     }},
    {"--size", "WxH\nthe window's size, at least 64x64 (default: the game's)",
     [](harness::options& o, const std::string& v) -> const char* {
       if (std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width < 64 || o.height < 64)
         return "--size wants WxH of at least 64x64";
       return nullptr;
     }},
    {"--shadow-map", "N\nthe sun's shadow map's size in texels (default: the game's)",
     [](harness::options& o, const std::string& v) -> const char* {
       o.shadowMap = std::atoi(v.c_str());
       return o.shadowMap < 1 ? "--shadow-map wants a size of at least 1" : nullptr;
     }},
    {"--msaa", "on|off\nfour samples per pixel or one (default: the game's)",
     [](harness::options& o, const std::string& v) -> const char* {
       if (v != "on" && v != "off") return "--msaa wants on or off";
       o.msaa = v == "on";
       return nullptr;
     }},
    {"--clock", "fixed|wall\neach frame 1/60 s, or the time it really took (default: fixed)",
     [](harness::options& o, const std::string& v) -> const char* {
       if (v != "fixed" && v != "wall") return "--clock wants fixed or wall";
       o.wallClock = v == "wall";
       return nullptr;
     }},
};

std::string usage() {
  std::string text = "usage: velmora-harness SCRIPT";
  for (const option& o : table)
    text += " [" + std::string(o.name) + " " + std::string(o.usage.substr(0, o.usage.find('\n'))) + "]";
  text += "\n       velmora-harness --help\n\noptions:\n";
  for (const option& o : table) {
    const std::size_t cut = o.usage.find('\n');
    text += "  " + std::string(o.name) + " " + std::string(o.usage.substr(0, cut)) + "\n      " +
            std::string(o.usage.substr(cut + 1)) + "\n";
  }
  text += "\ncommands, one a line ('#' starts a comment):\n" + harness::commandsUsage();
  text +=
      "\nexit status: 0 when every expectation held, 1 when one failed or the game stopped, 2 for a\n"
      "script that cannot be read or a line that cannot run\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs(usage().c_str(), stderr);
    return 2;
  }
  harness::options o;
  o.script = argv[1];
  for (int i = 2; i < argc; i += 2) {
    const std::string name = argv[i];
    const option* opt = nullptr;
    for (const option& row : table)
      if (row.name == name) opt = &row;
    if (opt == nullptr) {
      std::fprintf(stderr, "velmora-harness: unknown option %s\n", name.c_str());
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "velmora-harness: %s needs a value\n", name.c_str());
      return 2;
    }
    if (const char* why = opt->set(o, argv[i + 1])) {
      std::fprintf(stderr, "velmora-harness: %s, got %s\n", why, argv[i + 1]);
      return 2;
    }
  }
  return harness::run(o);
}
