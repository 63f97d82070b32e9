// The crowd's own costs. ResidentsFar: one Update of "game.residents" (embody, move, steer) for
// 4,199 residents of whom none is within reach, so all of them are ranked and one eighth of them
// walks; the physics plugin is present (steering asks it about wander targets) but holds no body.
// CullPeople: one run of "game.cullPeople" for 420 people around the camera (2 to 60 m, all
// directions), each a root with a controller, a body with an outline pass and three garments with
// outline and cloth; the crowd stands still, so the steady state queues no commands and allocates
// nothing ("allocs/iter").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "alloc_counter.h"
#include "character/motion.h"
#include "game/crowd/people_cull.h"
#include "game/crowd/residents.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/math.h"
#include "korrin/transform/transform.h"

namespace {

namespace tf = korrin::transform;
namespace render = korrin::render;
namespace physics = korrin::physics;
using namespace std::chrono_literals;

void ResidentsFar(benchmark::State& state) {
  korrin::App app;
  app.AddPlugins(tf::Plugin{}, physics::Plugin{});
  character::Roster roster;
  roster.Skins.resize(2);
  for (auto& s : roster.Skins) s.Clips = std::make_shared<character::ClipTable>();
  app.InsertResource(std::move(roster));
  app.InsertResource(game::pagesShown{});
  app.AddPlugins(game::residentsPlugin{});
  app.World.SpawnWith(tf::FromXYZ(0, 0.9f, 0), character::Player{});
  game::residents& crowd = *app.World.Resource<game::residents>();
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    // Homes on a spiral 70 to 190 m out, each walking to its first target.
    const float a = float(i) * 2.399963f, r = 70 + 120 * std::sqrt(float(i) / float(n));
    game::resident rec;
    rec.feet = rec.home = rec.target = {r * std::cos(a), 0, r * std::sin(a)};
    rec.left = float(i % 7);
    crowd.add(rec);
  }
  app.Tick(16666667ns);
  const std::size_t before = bench::Allocations();
  for (auto _ : state) app.RunSchedule(korrin::Update);
  bench::ReportAllocations(state, before);
  state.counters["near"] = crowd.near;
}
BENCHMARK(ResidentsFar)->Arg(4199)->Unit(benchmark::kMicrosecond);

render::Passes outline() {
  render::Passes p;
  p.List.push_back(render::Pass{std::make_shared<render::Shader>(), true, {}});
  return p;
}

void CullPeople(benchmark::State& state) {
  korrin::App app;
  korrin::window::Window ww;
  ww.Width = 1280;
  ww.Height = 720;
  app.InsertResource(std::move(ww));
  app.InsertResource(character::Family{});
  app.AddSystems(korrin::PreUpdate, korrin::Fn3<character::indexFamily>());
  app.AddSystems(korrin::Update, korrin::Fn4<game::cullPeople>());
  app.World.SpawnWith(tf::FromXYZ(0, 1.6f, 0), render::Camera3d{.Fovy = 45});
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    const float a = float(i) * 2.399963f, r = 2 + 58 * std::sqrt(float(i) / float(n));
    const rl::Vector3 c{r * std::cos(a), 0.9f, r * std::sin(a)};
    const korrin::Entity root = app.World.SpawnWith(tf::FromTranslation(c), physics::CharacterController{});
    if (i == 0) app.World.InsertWith(root, character::Player{});
    const tf::GlobalTransform at{rl::MatrixTranslate(c.x, 0, c.z)};
    const korrin::Entity body = app.World.SpawnWith(character::Body{}, render::Model3d{}, outline(), at);
    app.World.SetParent(body, root);
    for (int g = 0; g < 3; ++g) {
      const korrin::Entity garment = app.World.SpawnWith(render::Model3d{}, render::Cloth{}, outline(), at);
      app.World.SetParent(garment, body);
    }
  }
  for (int i = 0; i < 3; ++i) app.Tick(16666667ns);  // the family index, then the first decisions
  const std::size_t before = bench::Allocations();
  for (auto _ : state) app.RunSchedule(korrin::Update);
  bench::ReportAllocations(state, before);
}
BENCHMARK(CullPeople)->Arg(420)->Unit(benchmark::kMicrosecond);

}  // namespace
