// The paper forms' cost per frame: layout plus painting (text fitting, grain, key caps) into the
// recording backend, and text measurement alone; the maps: the minimap and compass of every play
// frame, the destination marker kept clear of every HUD panel, and painting the full map's marks,
// roads and labels (into the recorder, and into its texture in a real GL window when a display is
// there).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "alloc_counter.h"
#include "game/paper/form.h"
#include "game/paper/maps.h"
#include "game/paper/paper.h"
#include "game/paper/wardrobe_screen.h"

namespace {

using game::screen;

// A wardrobe with a body, three tones and a few short-named garments.
character::Wardrobe sampleWardrobe() {
  character::Wardrobe w;
  character::BodyWardrobe b;
  b.Name = "female";
  for (const char* t : {"Light", "Olive", "Deep"}) b.Tones.push_back({{}, t, {}});
  for (int s = 0; s < character::SlotCount; ++s) {
    character::Item it;
    it.Name = "Item " + std::to_string(s);
    b.Items[static_cast<size_t>(s)].push_back(it);
  }
  w.Bodies.push_back(b);
  return w;
}

// One frame of a form at the reference window (scale 1): layout and painting. The first frame
// loads the fonts and grows the recorder; the measured frames are steady.
void BM_PaintForm(benchmark::State& state) {
  const auto s = static_cast<screen>(state.range(0));
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};
  character::Wardrobe w = sampleWardrobe();
  character::Outfit o;
  o.Put(character::Slot::Top, 0);
  auto frame = [&] {
    rec.clear();
    game::layout l = game::layoutFor(s, 1150, 760, p.s);
    if (s == screen::wardrobeScreen) {
      game::drawWardrobe(p, l, 3, w, o);
    } else {
      game::drawForm(p, l, s, 0);
    }
  };
  frame();
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(rec.ops.data());
  }
  bench::ReportAllocations(state, before);
  state.counters["ops"] = static_cast<double>(rec.ops.size());
}
// The controls card (15 lines of key caps and descriptions) is the busiest form.
BENCHMARK(BM_PaintForm)
    ->Arg(static_cast<int>(screen::controlsScreen))
    ->Arg(static_cast<int>(screen::wardrobeScreen))
    ->Arg(static_cast<int>(screen::titleScreen));

// MeasureTextEx of the controls card's labels: keys, descriptions, entries and header texts.
void BM_MeasureFormLabels(benchmark::State& state) {
  game::uiFonts fonts;
  game::painter p{&fonts, 1, 1, nullptr};
  const game::sizedFont sans = p.font(14, game::weight::sansSemi),
                        mono = p.font(14, game::weight::typewriter);
  std::vector<const char*> keys, lines;
  for (const game::binding& b : game::bindings()) {
    for (const char* k : b.keys)
      if (k != nullptr) keys.push_back(k);
    lines.push_back(b.description);
  }
  lines.insert(lines.end(), {"THE EXCHANGE  •  RAVUVIDO", "CARD C-1", "Controls", "Back"});
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    float sum = 0;
    for (const char* k : keys) sum += rl::MeasureTextEx(*sans.font, k, sans.size, 0).x;
    for (const char* t : lines) sum += rl::MeasureTextEx(*mono.font, t, mono.size, 0).x;
    benchmark::DoNotOptimize(sum);
  }
  bench::ReportAllocations(state, before);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size() + lines.size()));
}
BENCHMARK(BM_MeasureFormLabels);

// The world map of the generated layout (the build's asset folder), built once.
game::worldMap* townMap() {
  static std::optional<game::worldMap> m = []() -> std::optional<game::worldMap> {
    auto kit = world::Load(VELMORA_BENCH_ASSETS, "world/world.json");
    auto layout = world::Layout(VELMORA_BENCH_ASSETS, "world/ravuvido.json");
    if (!kit || !layout) return std::nullopt;
    return game::newWorldMap(*kit, *layout);
  }();
  return m ? &*m : nullptr;
}

// One play frame's minimap and compass at the arrival point at scale 1, the camera turning 7° a
// frame (so the minimap is heading-up and turned), with a destination 300 m away.
void BM_MinimapAndCompass(benchmark::State& state) {
  game::worldMap* m = townMap();
  if (m == nullptr) {
    state.SkipWithError("no generated asset folder");
    return;
  }
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, 1, 1, &rec};
  const rl::Vector2 at{9807, -1770.5f};
  const game::mapRoute route{{at.x + 300, at.y - 20}, true, {}};
  const rl::Vector2 off{route.dest.x - at.x, route.dest.y - at.y};
  int k = 0;
  auto frame = [&] {
    rec.clear();
    const float a = float(k++) * 0.1221730f;
    const rl::Vector3 look{std::sin(a), 0, -std::cos(a)};
    game::drawMinimap(p, *m, route, at, {0, 1}, {look.x, look.z});
    game::drawCompass(p, game::heading(look), 1280, &off);
  };
  for (int i = 0; i < 60; ++i) frame();  // fonts loaded, recorder grown
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(rec.ops.data());
  }
  bench::ReportAllocations(state, before);
  state.counters["ops"] = static_cast<double>(rec.ops.size());
}
BENCHMARK(BM_MinimapAndCompass)->Unit(benchmark::kMicrosecond);

// One play frame's destination marker with every panel the HUD can show listed (contract under
// way, driving with a prompt and the headlamp key, the test panel's eight rows) at 1280×720, the
// destination swept round the view a degree a frame, so the marker slides past the panels on every
// edge: the panels' rectangles, then the marker's placement and painting.
void BM_DestinationMarkerClearOfEveryPanel(benchmark::State& state) {
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, 1, 1, &rec};
  game::hudShown shown;
  shown.driving = true;
  shown.testRows = 8;
  shown.promptKey = "E";
  shown.promptText = "Leave the Hauler";
  korrin::render::View3D v;
  v.Active = true;
  v.Camera.position = {0, 5001, 0};
  v.Camera.target = {0, 5001, -1};
  v.Camera.up = {0, 1, 0};
  v.Camera.fovy = 45;
  int k = 0;
  std::size_t panels = 0;
  auto frame = [&] {
    rec.clear();
    const float a = float(k++ % 360) * 0.017453292f;
    v.Camera.position.y = v.Camera.target.y = 5001 + 1000 * std::sin(a);
    const std::vector<rl::Rectangle> list =
        game::hudPanels(p, 1280, 720, game::contractPoints{1 /* under way */, {}, {}}, "Disconnected", shown);
    panels = list.size();
    game::drawDestination(p, &v, {1000 * std::cos(a), -1}, {0, 0}, 5000, 1280, 720, list);
  };
  for (int i = 0; i < 360; ++i) frame();  // fonts loaded, recorder grown
  const std::size_t before = bench::Allocations();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(rec.ops.data());
  }
  bench::ReportAllocations(state, before);
  state.counters["panels"] = static_cast<double>(panels);
}
BENCHMARK(BM_DestinationMarkerClearOfEveryPanel)->Unit(benchmark::kMicrosecond);

// The full map's marks, roads and labels at 1280 × 720 into the recorder: at the opening zoom (0.1)
// half-way between Ravuvido and the Pads, so every mark of both is in view, and zoomed into the
// Pads (zoom 4).
void BM_PaintFullMap(benchmark::State& state) {
  game::worldMap* m = townMap();
  if (m == nullptr) {
    state.SkipWithError("no generated asset folder");
    return;
  }
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, game::uiScale(1280, 720, 1), 1, &rec};
  m->zoom = float(state.range(0)) / 10;
  m->at = m->zoom < 1 ? rl::Vector2{4900, -900} : rl::Vector2{9807, -1770.5f};
  const game::mapFrame f = game::fullMapFrame(p, *m, 1280, 720);
  game::paintFullMap(p, *m, f);
  for (auto _ : state) {
    rec.clear();
    game::paintFullMap(p, *m, f);
    benchmark::DoNotOptimize(rec.ops.data());
  }
  state.counters["ops"] = static_cast<double>(rec.ops.size());
}
BENCHMARK(BM_PaintFullMap)->Arg(1)->Arg(40)->Unit(benchmark::kMillisecond);

// Painting the full map (every mark in view, as in BM_PaintFullMap/1) into its texture in a real
// window (software GL under Xvfb), read back so the time includes the rasterising; fonts are
// loaded before timing.
void BM_PaintFullMapTexture(benchmark::State& state) {
  game::worldMap* m = townMap();
  if (m == nullptr) {
    state.SkipWithError("no generated asset folder");
    return;
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) {
    state.SkipWithError("no display");
    return;
  }
  rl::SetTraceLogLevel(rl::LOG_WARNING);
  rl::InitWindow(1280, 720, "map bench");
  {
    game::uiFonts fonts;
    game::RlDraw2D gl;
    const game::painter p{&fonts, game::uiScale(1280, 720, 1), 1, &gl};
    const rl::RenderTexture2D target = rl::LoadRenderTexture(1280, 720);
    m->at = {4900, -900};
    m->zoom = 0.1f;
    const game::mapFrame f = game::fullMapFrame(p, *m, 1280, 720);
    auto paint = [&] {
      rl::BeginTextureMode(target);
      game::paintFullMap(p, *m, f);
      rl::EndTextureMode();
      rl::Image img = rl::LoadImageFromTexture(target.texture);
      benchmark::DoNotOptimize(img.data);
      rl::UnloadImage(img);
    };
    paint();
    for (auto _ : state) paint();
    rl::UnloadRenderTexture(target);
    for (auto& [key, font] : fonts.loaded) rl::UnloadFont(font);
  }
  rl::CloseWindow();
}
BENCHMARK(BM_PaintFullMapTexture)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
