/*
 * Runs a script against the game. run builds the app, hooks the harness's systems onto it, then
 * opens the window and hands control to runScript inside the app's runner. Each script step ends
 * in session::frame, which can hide the sky for a hole probe and ticks the app once. During that
 * tick the inject and ram systems apply `next`, and the state systems fill `state`. After the
 * tick, frame gathers the stats, adds the last shot and the stats since the previous dump, and
 * resets `next` for the following frame.
 */
#include "tools/harness/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>
#include <vector>

#include "character/entity.h"
#include "game/env/sky.h"
#include "game/env/terrain.h"
#include "game/game.h"
#include "game/uses.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/core.h"
#include "korrin/render/frame.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "tools/harness/commands.h"
#include "tools/harness/dump.h"
#include "tools/harness/expect.h"
#include "tools/harness/harness.h"
#include "tools/harness/picture.h"
#include "tools/harness/probes.h"
#include "vehicle/plugin.h"

namespace harness {

namespace input = korrin::input;
using json = nlohmann::json;

// ---- One frame ----------------------------------------------------------------------------------

void session::frame() {
  // For a hole probe: what the sky covers shows the clear colour, and the clear colour is one
  // that no surface of the world has.
  std::vector<korrin::Entity> hidden;
  // The clear colour is saved before the tick and put back after it, so a hole probe changes only
  // its own frame.
  korrin::render::ClearColor* clear = app.World.Resource<korrin::render::ClearColor>();
  const rl::Color clearWas = clear != nullptr ? clear->Color : rl::Color{};
  if (next.holes) {
    const korrin::ecs::ComponentId body = app.World.ComponentIdOf<game::skyBody>();
    korrin::ecs::ForEach<game::skyBody>(app.World, app.World.RegisterFilter(std::span(&body, 1)),
                                        [&](korrin::Entity e, game::skyBody*) {
                                          // Only sky bodies the game has not hidden itself are
                                          // collected, so the loop after the tick removes just the
                                          // Hidden this frame added.
                                          if (!app.World.Has<korrin::render::Hidden>(e)) hidden.push_back(e);
                                        });
    for (korrin::Entity e : hidden) app.World.InsertWith(e, korrin::render::Hidden{});
    if (clear != nullptr) clear->Color = {255, 0, 255, 255};
  }
  const double cpu0 = threadCpuMs();
  const auto wall0 = std::chrono::steady_clock::now();
  if (wallClock) {
    app.Update();
  } else {
    // 16,666,667 ns is 1/60 s rounded to the nanosecond; Update lets the app measure the real time
    // instead.
    app.Tick(std::chrono::nanoseconds(16'666'667));
  }
  for (korrin::Entity e : hidden)
    if (app.World.IsAlive(e)) app.World.Remove<korrin::render::Hidden>(e);
  if (next.holes) {
    if (auto* c = app.World.Resource<korrin::render::ClearColor>()) c->Color = clearWas;
  }
  // The processor time covers the whole tick and nothing of the probe's setup.
  cpuMs.push_back(threadCpuMs() - cpu0);
  keepStats();
  wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  // The gap is read from the state the tick just filled; gapMax stays -1 while no frame has
  // reported one.
  if (const json* gap = lookup(state, "camera.targetGap"); gap != nullptr && gap->is_number())
    gapMax = std::max(gapMax, gap->get<double>());
  // The last picture stays in the state on later frames until a new shot replaces h.shot.
  state["shot"] = shot;
  state["since"] = since();
  next = scripted{};
  // The pointer position carries over to the next frame; keys, delta, wheel and warps do not.
  next.position = pointer;
}

// Keeps every schedule's list as long as fixedSteps. If a schedule first appears on the third
// frame (n = 3), it gets 0, 0 and then its time. A schedule missing from a frame is padded with 0
// by the loop at the end.
void session::keepStats() {
  const korrin::FrameStats& s = app.Stats();
  fixedSteps.push_back(s.fixedSteps);
  const std::size_t n = fixedSteps.size();
  for (const korrin::FrameStats::schedule& sc : s.schedules) {
    auto it =
        std::find_if(scheduleMs.begin(), scheduleMs.end(), [&](const auto& e) { return e.first == sc.name; });
    // New schedules go at the end, so they keep the order in which they were first seen.
    if (it == scheduleMs.end()) it = scheduleMs.insert(scheduleMs.end(), {std::string(sc.name), {}});
    it->second.resize(n - 1, 0.0);
    it->second.push_back(std::chrono::duration<double, std::milli>(sc.time).count());
  }
  for (auto& [name, ms] : scheduleMs) ms.resize(n, 0.0);
}

// With cpuMs {2, 4}, the mean is 3 and the max is 4. With no frames, n is 1, so the means come out
// 0 rather than NaN.
json session::since() const {
  double sum = 0, most = 0;
  for (double ms : cpuMs) {
    sum += ms;
    most = std::max(most, ms);
  }
  const double n = double(std::max<std::size_t>(cpuMs.size(), 1));
  return {{"frames", cpuMs.size()}, {"cpuMs", cpuMs},           {"cpuMeanMs", sum / n},
          {"cpuMaxMs", most},       {"wallMeanMs", wallMs / n}, {"targetGapMax", gapMax}};
}

void session::clearStats() {
  cpuMs.clear();
  fixedSteps.clear();
  scheduleMs.clear();
  wallMs = 0;
  gapMax = -1;
  // The state is refreshed at once, so a dump right after this shows 0 frames and a gap of -1.
  state["since"] = since();
}

// The key is down for the first of the two frames and released in the second.
void session::tap(int key) {
  next.press.push_back(key);
  frame();
  next.release.push_back(key);
  frame();
}

// ---- The harness's systems ----------------------------------------------------------------------

namespace {

// The feet position from which `s` is offered, and the yaw that faces it.
std::pair<rl::Vector3, float> approachOf(const game::placedSpot& s) {
  // A sit spot is approached from 0.45 m along its facing, turned about y: facing 0 gives at + (0,
  // 0, 0.45).
  if (s.kind == game::useKind::useSit) {
    return {
        s.at + rl::Vector3RotateByQuaternion({0, 0, 0.45f}, rl::QuaternionFromAxisAngle({0, 1, 0}, s.facing)),
        s.facing};
  }
  // Work spots and bells: stand at the spot itself.
  return {s.at, s.facing};
}

// Adds the systems that put the script's input, warps and rams into each frame and take its shots.
void addScriptSystems(korrin::App& app, session& h) {
  // Written right after the sampling step, so every later system sees the script's input.
  app.AddSystems(
      korrin::PreUpdate,
      korrin::Fn6(
          [&h](korrin::Res<input::ButtonInput<input::Key>>* keys,
               korrin::Res<input::ButtonInput<input::MouseButton>>* buttons, korrin::Res<input::Mouse>* mouse,
               korrin::Query3Where<korrin::transform::Transform, korrin::physics::CharacterController,
                                   character::Intent, korrin::With<character::Player>>* players,
               korrin::Res<game::uses>* spots,
               korrin::Query1Where<korrin::transform::Transform, korrin::With<korrin::render::Camera3d>>*
                   cameras) {
            // An approach becomes a warp before the warp below runs, in the same frame. It uses
            // the first matching spot in the order of the cells map.
            if (!h.next.approach.empty()) {
              bool found = false;
              if (const game::uses* u = spots->TryGet()) {
                for (const auto& [cell, list] : u->cells) {
                  for (const game::placedSpot& s : list) {
                    if (found || s.piece != h.next.approach) continue;
                    found = true;
                    h.next.warp = approachOf(s).first;
                  }
                }
              }
              if (!found) {
                std::fprintf(stderr, "velmora-harness: no usable spot of %s\n", h.next.approach.c_str());
                // A missing piece counts as a failure, but the script goes on.
                ++h.failures;
              }
            }
            if (h.next.warp) {
              // When Single finds no single player, the warp is skipped without a failure.
              auto [e, tr, cc, intent, ok] = players->Single();
              if (ok) {
                const rl::Vector3 from = tr->Translation;
                // The warp gives the feet, and the controller's translation is its centre, so half
                // the height is added.
                tr->Translation = *h.next.warp + rl::Vector3{0, cc->Height / 2, 0};
                if (h.next.carry) {
                  // The camera keeps its place relative to the player, at least 1.2 m above the ground.
                  cameras->Each([&](korrin::Entity, korrin::transform::Transform* cam) {
                    cam->Translation.x += tr->Translation.x - from.x;
                    cam->Translation.z += tr->Translation.z - from.z;
                    // The height is only ever raised, to 1.15 m above the ground height at the
                    // camera's new spot.
                    cam->Translation.y =
                        std::max(cam->Translation.y,
                                 game::groundHeight(cam->Translation.x, cam->Translation.z) - 0.05f + 1.2f);
                  });
                }
                // Motion and intent are zeroed, so the player does not carry movement from before
                // the warp.
                cc->Velocity = {};
                cc->Walk = {};
                *intent = character::Intent{};
              }
            }
            for (int k : h.next.press) keys->Get()->Press(input::Key(k));
            for (int k : h.next.release) keys->Get()->Release(input::Key(k));
            for (int b : h.next.pressButtons) buttons->Get()->Press(input::MouseButton(b));
            for (int b : h.next.releaseButtons) buttons->Get()->Release(input::MouseButton(b));
            // Typed characters go through the backend's character path, apart from the key states
            // above.
            for (char32_t c : h.next.chars) rl::BackendChar(static_cast<unsigned>(c));
            input::Mouse* m = mouse->Get();
            // These are set every frame, so a frame with no scripted delta or wheel gets 0 for
            // them.
            m->Position = h.next.position;
            m->Delta = h.next.delta;
            m->Wheel = h.next.wheel;
          })
          .Named("harness.inject")
          .After(input::Sample));
  // A driverless vehicle sent at the player, after the warp of the same frame.
  app.AddSystems(
      korrin::PreUpdate,
      korrin::Fn2([&h](korrin::Query2Where<korrin::transform::Transform, korrin::physics::CharacterController,
                                           korrin::With<character::Player>>* players,
                       korrin::Query4Where<vehicle::Drivable, korrin::physics::RigidBody,
                                           korrin::transform::Transform, korrin::physics::Velocity>* cars) {
        // The test also rejects a NaN speed.
        if (!(h.next.ram > 0)) return;
        auto [e, tr, cc, ok] = players->Single();
        if (!ok) {
          std::fprintf(stderr, "velmora-harness: ram: no player on foot\n");
          ++h.failures;
          return;
        }
        const rl::Vector3 feet = tr->Translation - rl::Vector3{0, cc->Height / 2, 0};
        korrin::transform::Transform* carTr = nullptr;
        korrin::physics::RigidBody* carRb = nullptr;
        korrin::physics::Velocity* carV = nullptr;
        const vehicle::Drivable* car = nullptr;
        float best = 0;
        cars->Each([&](korrin::Entity, vehicle::Drivable* d, korrin::physics::RigidBody* rb,
                       korrin::transform::Transform* t, korrin::physics::Velocity* v) {
          // Only driverless vehicles count; of those, the one nearest the feet wins, and a tie
          // keeps the first one found.
          if (d->Driver != korrin::Entity{}) return;
          const float dist = rl::Vector3Distance(t->Translation, feet);
          if (car != nullptr && dist >= best) return;
          car = d, carTr = t, carRb = rb, carV = v, best = dist;
        });
        if (car == nullptr) {
          std::fprintf(stderr, "velmora-harness: ram: no driverless vehicle\n");
          ++h.failures;
          return;
        }
        // The chassis keeps the height it has above the ground at home.
        const rl::Vector3 home = car->Home.Translation;
        const float lift = home.y - game::walkHeight(home.x, home.z);
        // The car starts 4 m along +x and heads along -x, so at a ram of 8 m/s it covers the 4 m
        // in 0.5 s. The lift is clamped at 0 and 0.05 m is added.
        const rl::Vector3 from{feet.x + 4, feet.y + std::max(lift, 0.0f) + 0.05f, feet.z};
        const rl::Vector3 dir{-1, 0, 0};
        carTr->Translation = from;
        carTr->Rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, std::atan2(dir.x, dir.z));
        *carRb = korrin::physics::Dynamic;
        carV->Linear = dir * h.next.ram;
        carV->Angular = {};
      })
          .Named("harness.ram")
          .After(input::Sample));
  // Taken last in the frame's overlays, so the picture shows everything drawn.
  app.AddSystems(korrin::Render, korrin::Fn2([&h](korrin::Res<korrin::render::View3D>* view,
                                                  korrin::Res<korrin::render::ClearColor>* clear) {
                                   if (h.next.shot.empty()) return;
                                   if (rl::TakeScreenshot(h.next.shot.c_str()))
                                     std::printf("screenshot: %s\n", h.next.shot.c_str());
                                   // The probe's figures are reset first, so a shot whose picture
                                   // cannot be read reports 0 rather than the previous shot's
                                   // figures.
                                   h.shot = {{"file", h.next.shot}, {"below", 0}, {"sky", 0}};
                                   const korrin::render::View3D* v = view->TryGet();
                                   const korrin::render::ClearColor* cc = clear->TryGet();
                                   // Without an active 3D view or a clear colour, the shot is only
                                   // the file.
                                   if (v == nullptr || !v->Active || cc == nullptr) return;
                                   const rl::Image img = rl::LoadImageFromScreen();
                                   if (!rl::IsImageValid(img)) return;
                                   addPicture(&h.shot, groundless(img, v->Camera, cc->Color),
                                              skyBandOf(img, v->Camera));
                                 })
                                     .Named("harness.shot")
                                     .After(korrin::render::Draw2D)
                                     .Before(korrin::render::End));
}

}  // namespace

// ---- The run ------------------------------------------------------------------------------------

int run(const options& o) {
  // The script is opened before the app is built, so an unreadable script exits with 2 without
  // opening a window.
  std::ifstream script(o.script);
  if (!script) {
    std::fprintf(stderr, "velmora-harness: cannot read %s\n", o.script.c_str());
    return 2;
  }
  int failures = 0;
  try {
    auto app = game::build(game::newMenu());
    app->InsertResource(input::Settings{true});
    session h(*app, o.out, o.wallClock);
    // The app's stats clock is the same thread processor time as cpuMs, so schedule times and
    // frame times are on one measure.
    app->SetStatsClock(threadCpuClock);
    addScriptSystems(*app, h);
    // harness.state is added first; the driving and identity systems add to what it fills.
    addStateSystem(*app, &h.state);
    addDrivingState(*app, &h.state);
    addIdentityState(*app, &h.state);
    korrin::window::Window* win = app->World.Resource<korrin::window::Window>();
    // A width above 0 means --size was given, which sets both dimensions.
    if (o.width > 0) {
      win->cfg.Width = win->Width = o.width;
      win->cfg.Height = win->Height = o.height;
    }
    if (o.shadowMap > 0) app->World.Resource<korrin::render::Shadows>()->Size = o.shadowMap;
    if (o.msaa) win->cfg.MSAA = *o.msaa;
    // The config is copied after the options have changed it; the runner opens the window from
    // this copy.
    const korrin::window::Config cfg = win->cfg;
    // Inside the runner, runScript drives every frame. Cleanup and closing the window happen on
    // both paths, and an exception is passed on to the handlers below.
    app->SetRunner([&](korrin::App& a) {
      try {
        korrin::window::open(cfg);
        runScript(h, script, o.script);
      } catch (...) {
        a.Cleanup();
        rl::CloseWindow();
        throw;
      }
      a.Cleanup();
      rl::CloseWindow();
    });
    app->Run();
    failures = h.failures;
  } catch (const scriptError& bad) {
    std::fprintf(stderr, "%s\n", bad.what());
    return 2;
  } catch (const korrin::Stop& stop) {
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace harness
