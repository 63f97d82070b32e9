// The paper forms' cost per frame: layout plus painting (text fitting, grain, key caps) into the
// recording backend, and text measurement alone.
#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "game/form.h"
#include "game/paper.h"
#include "game/wardrobe_screen.h"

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

}  // namespace
