// Cost of fitting cloth to the generated garments and of dressing a crowd every frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "alloc_counter.h"
#include "character/character.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/assets.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace render = korrin::render;
using character::Slot;

// Loads each relative path under ASSETGEN_BUILD_ASSETS once and keeps it in a static map for the
// whole run. A failed load throws with the path and the loader's error. The returned reference
// stays valid across later loads because std::map does not move its elements on insertion.
const rl::Model& model(const std::string& rel) {
  static std::map<std::string, rl::Model> cache;
  auto it = cache.find(rel);
  if (it == cache.end()) {
    auto d = rl::LoadModelData((std::filesystem::path(ASSETGEN_BUILD_ASSETS) / rel).string());
    if (!d) throw std::runtime_error(rel + ": " + d.error().Text());
    it = cache.emplace(rel, std::move(d->model)).first;
  }
  return it->second;
}

// Built once on first use and shared by every fit, so its cost shows only in BM_NewBodyShape.
const character::bodyShape& man() {
  static const character::bodyShape s = character::newBodyShape(model("characters/man.glb"));
  return s;
}

void BM_NewBodyShape(benchmark::State& state) {
  const rl::Model& body = model("characters/man.glb");
  for (auto _ : state) benchmark::DoNotOptimize(character::newBodyShape(body));
}
BENCHMARK(BM_NewBodyShape)->Unit(benchmark::kMillisecond);

void BM_FootwearCapsules(benchmark::State& state) {
  const rl::Model& shoe = model("characters/man/shoes_trainers.glb");
  for (auto _ : state) benchmark::DoNotOptimize(character::footwearCapsules(shoe));
}
BENCHMARK(BM_FootwearCapsules)->Unit(benchmark::kMicrosecond);

// One fit of one garment on the man; trousers, skirts and one-pieces over the trainers.
void BM_FitCloth(benchmark::State& state, const char* file, Slot slot) {
  const rl::Model& garment = model(std::string("characters/man/") + file);
  const auto& body = man();
  // Dereferenced without a check, so every slot passed below needs a cloth kind.
  const auto kind = *character::clothKindOf(slot);
  std::vector<render::Capsule> shoes;
  // Only lower garments and one-pieces get the trainers' capsules; the others fit against an empty
  // list.
  if (slot == Slot::Bottom || slot == Slot::OnePiece)
    shoes = character::footwearCapsules(model("characters/man/shoes_trainers.glb"));
  std::size_t vertices = 0;
  // The vertex count is gathered before the loop and reported as a counter, outside the timing.
  for (const auto& m : garment.meshes) vertices += std::size_t(m.vertexCount);
  for (auto _ : state) benchmark::DoNotOptimize(character::fitCloth(garment, body, kind, {}, shoes));
  state.counters["vertices"] = double(vertices);
}
// Each capture names a file and a slot. The slot decides the cloth kind and whether shoes are
// added.
BENCHMARK_CAPTURE(BM_FitCloth, hair_short, "hair_short.glb", Slot::Hair)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, hair_long, "hair_long.glb", Slot::Hair)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, hair_ponytail, "hair_ponytail.glb", Slot::Hair)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, top_tshirt, "top_tshirt.glb", Slot::Top)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, top_tank, "top_tank.glb", Slot::Top)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, top_hoodie, "top_hoodie.glb", Slot::Top)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, bottom_cargo, "bottom_cargo.glb", Slot::Bottom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, bottom_shorts, "bottom_shorts.glb", Slot::Bottom)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, bottom_skirt, "bottom_skirt.glb", Slot::Bottom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, outfit_coveralls, "outfit_coveralls.glb", Slot::OnePiece)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FitCloth, coat_long, "coat_long.glb", Slot::Coat)->Unit(benchmark::kMicrosecond);

// An application with the character plugin over the generated people, read by the CPU loaders.
struct Crowd {
  // The app lives as long as the Crowd. The constructor builds it, spawns the people and registers
  // every schedule the benchmarks run.
  korrin::App app;
  explicit Crowd(int people) {
    korrin::asset::Plugin root;
    root.Root = ASSETGEN_BUILD_ASSETS;
    app.AddPlugins(std::move(root), korrin::transform::Plugin{}, korrin::physics::Plugin{});
    render::buildAnimation(app);
    // Models are read into CPU memory. Animations and textures are replaced by empty objects
    // without reading any file.
    korrin::asset::RegisterLoader<render::Model>(
        app, [](const std::string& full) -> korrin::Result<render::Model> {
          auto d = rl::LoadModelData(full);
          if (!d) return korrin::Fail(d.error());
          render::Model m;
          m.Raw = std::move(d->model);
          return m;
        });
    korrin::asset::RegisterLoader<render::Animations>(
        app, [](const std::string&) -> korrin::Result<render::Animations> { return render::Animations{}; });
    korrin::asset::RegisterLoader<render::Texture>(
        app, [](const std::string&) -> korrin::Result<render::Texture> { return render::Texture{}; });
    character::Plugin p;
    p.Models = {{"characters/man.glb", {}, 1}, {"characters/woman.glb", {}, 1}};
    p.Wardrobe = "characters/wardrobe.json";
    app.AddPlugins(std::move(p));
    // One tick runs before the spawn system is added, so the plugins' first frame has run before
    // the roster and wardrobe are read.
    app.Tick(std::chrono::milliseconds(16));
    app.AddSystems(korrin::ScheduleName("bench.spawn"),
                   korrin::Fn3([people](korrin::Commands* cmd, korrin::Res<character::Roster>* r,
                                        korrin::Res<character::Wardrobe>* w) {
                     for (int i = 0; i < people; ++i) {
                       character::Outfit o;
                       // Person i gets body i mod 2, tone i mod 3 and a spot on a 2 m grid 21
                       // wide. For example, i = 25 is body 1, tone 1, at x 8, z 2, so 420 people
                       // fill 20 rows.
                       o.Body = i % 2;
                       o.Tone = i % 3;
                       const auto& looks = w->Get()->Bodies[std::size_t(o.Body)].Looks;
                       // With no looks for that body, the outfit keeps only body and tone.
                       // Otherwise the person wears look i mod the look count.
                       if (!looks.empty()) o = w->Get()->Wear(o, i % int(looks.size()));
                       r->Get()->Spawn(*cmd, o.Body, {float(i % 21) * 2, 0, float(i / 21) * 2}, korrin::C(o));
                     }
                   }));
    // Run once here, so each Crowd holds exactly its people before any measured schedule runs.
    app.RunSchedule(korrin::ScheduleName("bench.spawn"));
    // Dressing alone, as the plugin registers it, on a schedule of its own.
    app.AddSystems(korrin::ScheduleName("bench.dress"), korrin::Fn8<&character::dress>());
    app.AddSystems(korrin::ScheduleName("bench.mirror"), korrin::Fn3<&character::mirrorPose>());
    // Every person re-dressed (a tone change), then fitted: as if all of them had just arrived.
    app.AddSystems(
        korrin::ScheduleName("bench.arrive"),
        korrin::Chain(korrin::Fn1([](korrin::Query<korrin::NoFilter, character::Outfit>* q) {
                        // Each tone steps round 0, 1, 2, so every outfit differs from the one last
                        // dressed. The chained dress and clothe then run over the changed outfits
                        // in that order.
                        q->Each([](korrin::Entity, character::Outfit* o) { o->Tone = (o->Tone + 1) % 3; });
                      }),
                      korrin::Fn8<&character::dress>(), korrin::Fn7<&character::clothe>()));
  }
  ~Crowd() { app.Cleanup(); }
};

// One frame of "character.dress" over 420 dressed people whose outfits did not change.
void BM_Dress420Steady(benchmark::State& state) {
  Crowd crowd(420);
  // Three warm-up frames run before allocations are counted, so the count covers steady frames
  // only.
  for (int i = 0; i < 3; ++i) crowd.app.RunSchedule(korrin::ScheduleName("bench.dress"));
  const std::size_t before = bench::Allocations();
  for (auto _ : state) crowd.app.RunSchedule(korrin::ScheduleName("bench.dress"));
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_Dress420Steady)->Unit(benchmark::kMicrosecond);

// One frame of "character.mirrorPose" over the garments of 420 people.
void BM_MirrorPose420(benchmark::State& state) {
  Crowd crowd(420);
  // The garments are dressed before mirrorPose warms up over them; only mirror runs in the timed
  // loop.
  for (int i = 0; i < 3; ++i) {
    crowd.app.RunSchedule(korrin::ScheduleName("bench.dress"));
    crowd.app.RunSchedule(korrin::ScheduleName("bench.mirror"));
  }
  const std::size_t before = bench::Allocations();
  for (auto _ : state) crowd.app.RunSchedule(korrin::ScheduleName("bench.mirror"));
  bench::ReportAllocations(state, before);
}
BENCHMARK(BM_MirrorPose420)->Unit(benchmark::kMicrosecond);

// A frame in which 16 people arrive dressed (spawning their garments) and their garments are
// fitted from a warm cache: what a crowd's arrival costs after the first fit of each combination.
void BM_Arrive16WarmCache(benchmark::State& state) {
  Crowd crowd(16);
  // After three arrivals each person has worn all three tones, so the timed rounds only repeat
  // combinations already fitted.
  for (int i = 0; i < 3; ++i) crowd.app.RunSchedule(korrin::ScheduleName("bench.arrive"));
  for (auto _ : state) crowd.app.RunSchedule(korrin::ScheduleName("bench.arrive"));
}
BENCHMARK(BM_Arrive16WarmCache)->Unit(benchmark::kMicrosecond);

}  // namespace
