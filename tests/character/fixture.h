// A test application with the physics plugin, the animation sets of the renderer, the character
// plugin and stand-in loaders: a model file holds the height of its one mesh, so bounding boxes are
// real and missing files still fail, without GL.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "character/character.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace chartest {

namespace fs = std::filesystem;
namespace render = korrin::render;

inline std::string stopMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const korrin::Stop& s) {
    return s.what();
  }
  return "<no stop>";
}

struct Game {
  fs::path dir;
  korrin::App app;

  // Adds the plugins; `models` lists the plugin's models, `files` the model files to write (path and
  // mesh height in metres).
  explicit Game(character::Plugin plugin, std::vector<std::pair<std::string, float>> files = {}) {
    dir = fs::temp_directory_path() / ("character_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (auto& [path, height] : files) {
      fs::create_directories((dir / path).parent_path());
      std::ofstream(dir / path) << height;
    }
    korrin::asset::Plugin root;
    root.Root = dir.string();
    app.AddPlugins(std::move(root), korrin::transform::Plugin{}, korrin::physics::Plugin{});
    render::buildAnimation(app);
    korrin::asset::RegisterLoader<render::Model>(
        app, [](const std::string& full) -> korrin::Result<render::Model> {
          std::ifstream in(full);
          float height = -1;
          in >> height;
          if (!in) return korrin::Fail(korrin::Error("not a model"));
          render::Model m;
          rl::Mesh mesh;
          mesh.vertexCount = 2;
          mesh.vertices = {0, 0, 0, 0.5f, height, 0.3f};
          m.Raw.meshes.push_back(mesh);
          return m;
        });
    korrin::asset::RegisterLoader<render::Animations>(
        app, [this](const std::string&) -> korrin::Result<render::Animations> {
          render::Animations set;
          for (auto& [name, keyframes] : clips) {
            rl::ModelAnimation a;
            std::snprintf(a.name, sizeof a.name, "%s", name.c_str());
            a.keyframeCount = keyframes;
            set.Clips.push_back(std::move(a));
          }
          return set;
        });
    korrin::asset::RegisterLoader<render::Texture>(
        app, [](const std::string&) -> korrin::Result<render::Texture> { return render::Texture{}; });
    app.AddPlugins(std::move(plugin));
    app.World.SpawnWith(korrin::physics::Static, korrin::physics::Cuboid(100, 1, 100),
                        korrin::transform::FromXYZ(0, -0.5f, 0));
  }
  ~Game() {
    app.Cleanup();
    fs::remove_all(dir);
  }

  // Clips every animation file holds: name and keyframes at 60 per second. Set before the first
  // step; empty by default.
  std::vector<std::pair<std::string, int>> clips;

  // One frame of one fixed step.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) app.Tick(app.World.Resource<korrin::FixedTime>()->Timestep);
  }
  template <typename T>
  T& Get(korrin::Entity e) {
    return app.World.Get<T>(e);
  }
  template <typename T>
  T* Res() {
    return app.World.Resource<T>();
  }
  // Runs fn(commands, roster) once as a system of a schedule of its own.
  void WithCommands(std::function<void(korrin::Commands&, const character::Roster&)> fn) {
    static int n = 0;
    std::string label = "test.commands" + std::to_string(n++);
    labels.push_back(label);
    app.AddSystems(
        korrin::ScheduleName(labels.back()),
        korrin::Fn2([fn](korrin::Commands* cmd, korrin::Res<character::Roster>* r) { fn(*cmd, *r->Get()); }));
    app.RunSchedule(korrin::ScheduleName(labels.back()));
  }
  // A schedule of its own holding `system`, to be run with `app.RunSchedule`.
  korrin::ScheduleName Alone(korrin::SystemConfig system) {
    static int n = 0;
    labels.push_back("test.alone" + std::to_string(n++));
    app.AddSystems(korrin::ScheduleName(labels.back()), std::move(system));
    return korrin::ScheduleName(labels.back());
  }
  // Spawns one character of `skin` with its feet at `feet` and the extra components, runs one frame
  // (so the physics has attached its body and later component references stay valid) and returns
  // its root and body.
  template <typename... Extra>
  std::pair<korrin::Entity, korrin::Entity> Spawn(int skin, rl::Vector3 feet, Extra... extra) {
    auto before = Characters();
    WithCommands([&](korrin::Commands& cmd, const character::Roster& r) {
      r.Spawn(cmd, skin, feet, korrin::C(extra)...);
    });
    Step();
    for (auto& rb : Characters())
      if (std::find(before.begin(), before.end(), rb) == before.end()) return rb;
    return {};
  }
  // The roots (entities with an `Intent`) and their bodies, in store order.
  std::vector<std::pair<korrin::Entity, korrin::Entity>> Characters() {
    std::vector<std::pair<korrin::Entity, korrin::Entity>> out;
    static int n = 0;
    std::string label = "test.find" + std::to_string(n++);
    labels.push_back(label);
    app.AddSystems(korrin::ScheduleName(labels.back()),
                   korrin::Fn2([&](korrin::Query<korrin::NoFilter, character::Intent>* roots,
                                   korrin::Query<korrin::With<character::Body>>* bodies) {
                     roots->Each([&](korrin::Entity r, character::Intent*) {
                       korrin::Entity body{};
                       bodies->Each([&](korrin::Entity b) {
                         if (app.World.Parent(b) == r) body = b;
                       });
                       out.emplace_back(r, body);
                     });
                   }));
    app.RunSchedule(korrin::ScheduleName(labels.back()));
    return out;
  }

  std::deque<std::string> labels;  // schedule labels must outlive their use
};

}  // namespace chartest
