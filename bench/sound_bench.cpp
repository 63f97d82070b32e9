/*
 * Benchmarks the game's effects and sound: stepping and quad-building over a particle pool filled
 * to maxParticles, loading the sound bank from generated files, and synthesising every sound.
 * fullPool and camera give both effects benchmarks the same starting state. BM_BankLoad reads the
 * generator's output under ASSETGEN_BUILD_ASSETS and is skipped when wind.wav is absent there.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "game/effects/effects.h"
#include "game/sound/sound.h"
#include "game/sound/soundscape.h"
#include "korrin/audio/audio.h"
#include "tools/assetgen/sounds.h"

namespace {

// A full pool of dust and sparks spread in front of the camera.
game::effects fullPool() {
  game::effects fx = game::newEffects();
  fx.random.seed(11);
  while (int(fx.ps.size()) < game::maxParticles) {
    // Each pass places its burst from the pool's current size, so bursts spread out as it fills;
    // size 0 gives x = −16, z = −5.
    const float x = float(fx.ps.size() % 64) * 0.5f - 16, z = -5 - float(fx.ps.size() / 64);
    fx.ring({x, 0, z}, 16, 1, game::sunlight);
    fx.sparks({x, 1, z}, {0, 1, 0}, 4);
  }
  // With lives this long, stepping never removes particles, so every iteration works on the same
  // count.
  for (game::particle& p : fx.ps) p.life = 1e9f;  // nobody dies during the run
  return fx;
}

rl::Camera3D camera() {
  rl::Camera3D c{};
  c.position = {0, 2, 4};
  c.target = {0, 0, -10};
  c.up = {0, 1, 0};
  return c;
}

void BM_ParticlesStep(benchmark::State& state) {
  game::effects fx = fullPool();
  for (auto _ : state) {
    game::stepEffects(fx, 0.5f, 1.0f / 60);
    benchmark::DoNotOptimize(fx.ps.data());
  }
  state.counters["particles"] = double(fx.ps.size());
}
BENCHMARK(BM_ParticlesStep);

void BM_QuadsBuild(benchmark::State& state) {
  game::effects fx = fullPool();
  const rl::Camera3D c = camera();
  int n = 0;
  for (auto _ : state) {
    // The first member of the returned pair is the quad count, reported as the counter.
    n = fx.buildQuads(c).first;
    benchmark::DoNotOptimize(fx.verts().data());
  }
  state.counters["quads"] = n;
}
BENCHMARK(BM_QuadsBuild);

// The bank's start-up: every probe of the loader (about 100 paths, most missing) and every file
// found decoded (one-shots whole, loops opened for streaming), as the engine's loaders do.
void BM_BankLoad(benchmark::State& state) {
  namespace fs = std::filesystem;
  const std::string root = ASSETGEN_BUILD_ASSETS;
  if (!fs::exists(root + "/sounds/wind.wav")) {
    state.SkipWithError(("no generated sounds under " + root).c_str());
    return;
  }
  std::size_t found = 0;
  for (auto _ : state) {
    // These vectors are fresh each iteration, so every iteration loads and releases the whole
    // bank.
    std::vector<korrin::audio::Sound> sounds;
    std::vector<korrin::audio::Music> tracks;
    game::soundBank bank = game::loadSounds(
        [&](std::string_view p) -> korrin::Result<game::asset::Handle<game::audio::Sound>> {
          const std::string path = root + "/" + std::string(p);
          // A missing file returns a failure rather than throwing, so the loader can go on to its
          // next probe.
          if (!fs::exists(path)) return korrin::Fail(korrin::Error("missing"));
          auto s = korrin::audio::loadSound(path);
          if (!s) return korrin::Fail(s.error());
          sounds.push_back(*s);
          // The handle's first field is the sound's 1-based position in sounds.
          return game::asset::Handle<game::audio::Sound>{std::uint32_t(sounds.size()), 1};
        },
        [&](std::string_view p) -> korrin::Result<game::asset::Handle<game::audio::Music>> {
          const std::string path = root + "/" + std::string(p);
          if (!fs::exists(path)) return korrin::Fail(korrin::Error("missing"));
          auto m = korrin::audio::loadMusic(path);
          if (!m) return korrin::Fail(m.error());
          tracks.push_back(*m);
          return game::asset::Handle<game::audio::Music>{std::uint32_t(tracks.size()), 1};
        });
    // Only the last iteration's count is reported.
    found = bank.hits.size() + bank.loops.size();
    // Unloading here makes the next iteration decode every file again.
    for (auto& s : sounds) korrin::audio::unloadSound(&s);
    for (auto& m : tracks) korrin::audio::unloadMusic(&m);
  }
  state.counters["names"] = double(found);
}
BENCHMARK(BM_BankLoad)->Unit(benchmark::kMillisecond);

// The generator's sound share: every sound synthesised and encoded.
void BM_GenerateSounds(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(assetgen::GenerateSounds());
}
BENCHMARK(BM_GenerateSounds)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
