// One frame of the character systems for a crowd of 1, 150 and 420 people: the family index,
// locomotion and motion sampling (one fixed step), facing, animation choice, the players' advance,
// presentation and distant lockstep (every third body is distant). No physics: a stand-in moves
// each capsule by its walk velocity and keeps it grounded, and steers every intent around a circle
// so that bodies keep turning, speeding up and slowing down.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "alloc_counter.h"
#include "character/character.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace render = korrin::render;
namespace physics = korrin::physics;
namespace transform = korrin::transform;
using character::Anim;

// The generated people's main clips, with their lengths in keyframes.
const std::pair<const char*, int> kClips[] = {{"Breathing Idle", 181}, {"Walking", 61},
                                              {"Running", 43},         {"Jumping", 85},
                                              {"Running Jump", 55},    {"Punching", 49}};

character::ClipTable table() {
  return {{Anim::Idle, {.Name = "Breathing Idle"}},
          {Anim::Walk, {.Name = "Walking"}},
          {Anim::Run, {.Name = "Running"}},
          {Anim::Jump, {.Name = "Jumping", .Start = 0.65f, .Land = 1.05f}},
          {Anim::RunJump, {.Name = "Running Jump", .Start = 0.13f, .Land = 0.62f}},
          {Anim::Punch, {.Name = "Punching"}}};
}

// The stand-in for the physics step: intents steered around circles, capsules moved by their walk.
void steer(korrin::Query4Where<character::Intent, physics::CharacterController, transform::Transform,
                               character::Character>* roots,
           korrin::Res<korrin::Time>* time) {
  const float t = time->Get()->ElapsedSecs();
  const float dt = 1.0f / 60;
  roots->Each([&](korrin::Entity e, character::Intent* in, physics::CharacterController* cc,
                  transform::Transform* xf, character::Character*) {
    const float a = 0.4f * t + 0.37f * static_cast<float>(e.index);
    in->Move = {std::sin(a), 0, std::cos(a)};
    in->Run = (e.index / 2) % 3 == 0;
    if ((e.index % 5) == 0) in->Move = {};
    xf->Translation.x += cc->Walk.x * dt;
    xf->Translation.z += cc->Walk.z * dt;
    cc->Velocity = {cc->Walk.x, 0, cc->Walk.z};
    cc->Grounded = true;
    cc->GroundNormal = {0, 1, 0};
    cc->Stepped = true;
  });
}

struct Crowd {
  korrin::App app;
  korrin::ScheduleName frame{"bench.characterFrame"};

  explicit Crowd(int people) {
    app.AddPlugins(korrin::asset::Plugin{}, transform::Plugin{});
    render::buildAnimation(app);
    app.InsertResource(character::Controls{}, character::View{{0, 0, 1}}, character::Family{},
                       physics::Settings{});
    auto* store = app.World.Resource<korrin::asset::Assets<render::Animations>>();
    render::Animations set;
    for (auto [name, keyframes] : kClips) {
      rl::ModelAnimation a;
      std::snprintf(a.name, sizeof a.name, "%s", name);
      a.keyframeCount = keyframes;
      set.Clips.push_back(std::move(a));
    }
    auto roster = std::make_shared<character::Roster>();
    character::Skin skin;
    skin.Anims = store->Add(std::move(set));
    skin.Clips = std::make_shared<const character::ClipTable>(table());
    roster->Skins.push_back(skin);
    app.InsertResource(korrin::R(roster));

    app.AddSystems(korrin::ScheduleName("bench.spawn"),
                   korrin::Fn2([people](korrin::Commands* cmd, korrin::Res<character::Roster>* r) {
                     for (int i = 0; i < people; ++i)
                       r->Get()->Spawn(*cmd, 0, {float(i % 20) * 3, 0, float(i / 20) * 3});
                   }));
    app.RunSchedule(korrin::ScheduleName("bench.spawn"));
    app.AddSystems(
        korrin::ScheduleName("bench.distant"),
        korrin::Fn2([](korrin::Commands* cmd, korrin::Query0Where<korrin::With<character::Body>>* bodies) {
          int n = 0;
          bodies->Each([&](korrin::Entity b) {
            if (n++ % 3 == 2) cmd->Entity(b).Insert(character::Distant{});
          });
        }));
    app.RunSchedule(korrin::ScheduleName("bench.distant"));

    auto* t = app.World.Resource<korrin::Time>();
    t->delta = std::chrono::nanoseconds(16'666'666);
    app.AddSystems(
        frame, korrin::Chain(korrin::Fn3<&character::indexFamily>(), korrin::Fn2<&steer>(),
                             korrin::Fn4<&character::locomote>(), korrin::Fn1<&character::rememberMotion>(),
                             korrin::Fn5<&character::face>(), korrin::Fn8<&character::animate>(),
                             korrin::Fn4<&character::presentMotion>(),
                             korrin::Fn4<&render::advanceAnimations>(), korrin::Fn2<&character::lockstep>()));
  }
  // How many bodies show each of idle, walk and run.
  std::array<int, 3> shown() {
    std::array<int, 3> n{};
    app.AddSystems(
        korrin::ScheduleName("bench.count"),
        korrin::Fn1([&n](korrin::Query1Where<character::State, korrin::With<character::Body>>* bodies) {
          bodies->Each([&](korrin::Entity, character::State* st) {
            if (st->Current <= Anim::Run) ++n[static_cast<std::size_t>(st->Current)];
          });
        }));
    app.RunSchedule(korrin::ScheduleName("bench.count"));
    return n;
  }
  void Run() {
    app.World.Resource<korrin::Time>()->elapsed += std::chrono::nanoseconds(16'666'666);
    app.RunSchedule(frame);
  }
};

void BM_CharacterFrame(benchmark::State& state) {
  Crowd crowd(static_cast<int>(state.range(0)));
  for (int i = 0; i < 240; ++i) crowd.Run();  // past the first frames' growth of lists and caches
  if (state.range(0) >= 150) {
    const auto n = crowd.shown();
    if (n[0] == 0 || n[1] == 0 || n[2] == 0) state.SkipWithError("the crowd does not idle, walk and run");
  }
  const std::size_t before = bench::Allocations();
  for (auto _ : state) crowd.Run();
  bench::ReportAllocations(state, before);
  state.counters["people"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CharacterFrame)->Arg(1)->Arg(150)->Arg(420)->Unit(benchmark::kMicrosecond);

}  // namespace
