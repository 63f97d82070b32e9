// One scripted run: the app it drives, the input the script puts into the next frame, the game's
// state after the last frame and what the run keeps between dumps. The commands (commands.cpp)
// act on it; run.cpp assembles the app around it and steps it.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korrin/platform/types.h"

namespace korrin {
class App;
}

namespace harness {

// What the script puts into the input resources at the next frame's sampling.
struct scripted {
  std::vector<int> press, release;
  std::vector<int> pressButtons, releaseButtons;
  rl::Vector2 position{};
  rl::Vector2 delta{};
  float wheel = 0;
  std::string shot;                 // a picture to take in this frame
  bool holes = false;               // the frame is drawn without the sky, on a magenta clear colour
  std::optional<rl::Vector3> warp;  // feet position to put the player at
  bool carry = false;               // the cameras move along with the warp
  std::string approach;             // piece whose first spot the player is put at
  float ram = 0;                    // speed of a vehicle sent at the player (m/s); 0 for none
  std::vector<char32_t> chars;      // characters typed in this frame
};

struct session {
  session(korrin::App& app, std::filesystem::path out, bool wallClock)
      : app(app), out(std::move(out)), wallClock(wallClock) {}

  korrin::App& app;
  std::filesystem::path out;  // where shots and dumps go
  bool wallClock = false;     // frames take the time they took, not 1/60 s
  scripted next;
  nlohmann::json state;                            // the game's state after the last frame
  nlohmann::json shot = nlohmann::json::object();  // what the last picture showed; copied into `state`
  rl::Vector2 pointer{};
  int failures = 0;
  std::map<std::string, nlohmann::json> kept;  // values of `remember`
  // Since the previous dump: each frame's processor time (ms), the wall time, the widest gap.
  std::vector<double> cpuMs;
  double wallMs = 0;
  double gapMax = -1;
  // Since the previous dump: each frame's fixed steps and, per schedule, its processor time (ms).
  std::vector<int> fixedSteps;
  std::vector<std::pair<std::string, std::vector<double>>> scheduleMs;

  // Runs one frame with the input of `next`, then clears it (run.cpp).
  void frame();
  // Appends the frame's stats; a schedule seen first now gets 0 for the frames before.
  void keepStats();
  // The state's "since": what happened over the frames since the previous dump.
  nlohmann::json since() const;
  // Forgets the stats of the frames since the previous dump.
  void clearStats();
  // Holds `key` for one frame and releases it in the next.
  void tap(int key);
  // `name` under the output folder.
  std::string file(const std::string& name) const { return (out / name).string(); }
};

}  // namespace harness
