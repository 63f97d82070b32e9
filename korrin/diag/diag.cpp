/*
 * Builds and draws the diagnostics overlay and the debug-line gizmos, and wires them into the
 * app's schedules. The frame layer of the gizmo buffer is emptied in First and the fixed layer in
 * FixedFirst, so a line lives until the next clear of its own layer, and the render systems draw
 * both layers only while the matching view resource exists and is active. The overlay system keeps
 * its smoothed frame time and line lists in its own local state, rebuilds the text each run, lays
 * it out against the screen width and draws it. It runs only while View3D exists and
 * Overlay.Visible is set, which the Update system flips on each press of the toggle key.
 */
#include "korrin/diag/diag.h"

#include <fmt/format.h>

#include <algorithm>

#include "korrin/platform/core.h"

namespace korrin::diag {

// Smoothing is an exponential average: with smoothed 16 ms and a 36 ms frame it becomes 16 + 20 ×
// 0.05 = 17 ms. Statistic names are copied out and sorted on every run so the lines keep a stable
// order, which the unordered map alone would not give.
void overlayLines(frameTimes& s, float deltaSecs, int fps, std::size_t entities, std::size_t gizmos,
                  const Stats& stats) {
  float ms = deltaSecs * 1000.0f;
  // Zero doubles as "no sample yet": the first sample is taken whole, and the next line then adds
  // nothing because the difference is zero.
  if (s.smoothed == 0) s.smoothed = ms;
  s.smoothed += (ms - s.smoothed) * 0.05f;
  s.lines.clear();
  s.lines.push_back(fmt::format("fps       {}", fps));
  s.lines.push_back(fmt::format("frame     {:.2f} ms", s.smoothed));
  s.lines.push_back(fmt::format("entities  {}", entities));
  s.lines.push_back(fmt::format("gizmos    {}", gizmos));
  s.names.clear();
  for (const auto& [name, text] : stats.values) s.names.push_back(name);
  std::sort(s.names.begin(), s.names.end());
  for (const std::string& name : s.names)
    s.lines.push_back(fmt::format("{:<9} {}", name, stats.values.at(name)));
}

// For an 800-pixel screen, three lines and a widest line of 100 pixels: panel at x 670, y 10, 120
// wide and 82 tall; line origins at x 680 and y 20, 42 and 64.
OverlayLayout layoutOverlay(const std::vector<std::string>& lines, int screenWidth,
                            const std::function<int(const std::string&)>& measure) {
  // An empty list leaves the width at 0, giving a 20 by 16 panel with no lines.
  int maxW = 0;
  for (const std::string& line : lines) maxW = std::max(maxW, measure(line));
  const int n = static_cast<int>(lines.size());
  OverlayLayout l;
  l.panel = {static_cast<float>(screenWidth - maxW - 30), 10, static_cast<float>(maxW + 20),
             static_cast<float>(22 * n + 16)};
  for (int i = 0; i < n; ++i)
    l.origins.push_back({static_cast<float>(screenWidth - maxW - 20), 20.0f + 22 * i});
  return l;
}

// Measures with the same font size it draws with, so the panel always matches the text it backs.
void drawOverlay(const frameTimes& s) {
  OverlayLayout l = layoutOverlay(s.lines, rl::GetScreenWidth(),
                                  [](const std::string& t) { return rl::MeasureText(t.c_str(), 18); });
  rl::DrawRectangle(static_cast<int>(l.panel.x), static_cast<int>(l.panel.y), static_cast<int>(l.panel.width),
                    static_cast<int>(l.panel.height), rl::Fade(rl::BLACK, 0.6f));
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    rl::DrawText(s.lines[i].c_str(), static_cast<int>(l.origins[i].x), static_cast<int>(l.origins[i].y), 18,
                 rl::RAYWHITE);
  }
}

void drawGizmos3D(const gizmoBuffer& b) {
  // Fixed lines are drawn before frame lines, so frame lines land on top where they overlap.
  for (const gizmoLayer* layer : {&b.fixed, &b.frame})
    for (const line3& l : layer->lines3) rl::DrawLine3D(l.a, l.b, l.c);
}

void drawGizmos2D(const gizmoBuffer& b) {
  for (const gizmoLayer* layer : {&b.fixed, &b.frame})
    for (const line2& l : layer->lines2) rl::DrawLineV(l.a, l.b, l.c);
}

// Runs in First, so lines added during the previous frame are drawn once and then dropped.
void clearGizmos(korrin::Res<gizmoBuffer>* buffer) { buffer->Get()->frame.clear(); }

void clearFixedGizmos(korrin::Res<gizmoBuffer>* buffer) { buffer->Get()->fixed.clear(); }

// TryGet gives null when the render plugin never added the view, so the system draws nothing
// instead of failing.
void gizmos3D(korrin::Res<gizmoBuffer>* buffer, korrin::Res<render::View3D>* view) {
  const render::View3D* v = view->TryGet();
  if (v == nullptr || !v->Active) return;
  drawGizmos3D(*buffer->Get());
}

void gizmos2D(korrin::Res<gizmoBuffer>* buffer, korrin::Res<render::View2D>* view) {
  const render::View2D* v = view->TryGet();
  if (v == nullptr || !v->Active) return;
  drawGizmos2D(*buffer->Get());
}

void overlay(korrin::Res<korrin::Time>* time, korrin::Query0Where<>* entities, korrin::Res<Stats>* stats,
             korrin::Res<gizmoBuffer>* buffer, korrin::Local<frameTimes>* state) {
  overlayLines(*state->Get(), time->Get()->DeltaSecs(), rl::GetFPS(), entities->Count(),
               buffer->Get()->count(), *stats->Get());
  drawOverlay(*state->Get());
}

void Plugin::Build(korrin::App& app) {
  // The configured key is a raylib key number; 0 selects the F3 key constant.
  const input::Key key = static_cast<input::Key>(ToggleKey != 0 ? ToggleKey : rl::KEY_F3);
  app.InitResource(Overlay{ShowOverlay});
  app.InitResource(Stats{});
  app.InsertResource(gizmoBuffer{});
  app.AddSystems(korrin::First, korrin::Fn1<clearGizmos>().Named("diag.clearGizmos"));
  app.AddSystems(korrin::FixedFirst, korrin::Fn1<clearFixedGizmos>().Named("diag.clearFixedGizmos"));
  app.AddSystems(korrin::Render, korrin::Fn2<gizmos3D>().Named("diag.gizmos3D").InSet(render::Draw3D),
                 korrin::Fn2<gizmos2D>().Named("diag.gizmos2D").InSet(render::DrawWorld2D));
  // The key is captured by value, so the system keeps the key chosen at build time.
  app.AddSystems(korrin::Update, korrin::Fn2([key](korrin::Res<input::ButtonInput<input::Key>>* keys,
                                                   korrin::Res<Overlay>* overlay) {
                                   // Each press toggles, as presses a frame apart would.
                                   for (int i = keys->Get()->Presses(key); i > 0; --i)
                                     overlay->Get()->Visible = !overlay->Get()->Visible;
                                 })
                                     .Named("diag.toggleOverlay")
                                     .RunIf(korrin::ResourceExists<input::ButtonInput<input::Key>>()));
  app.AddSystems(korrin::Render,
                 korrin::Fn5<overlay>()
                     .Named("diag.overlay")
                     .InSet(render::Draw2D)
                     .RunIf(korrin::ResourceExists<render::View3D>(),
                            korrin::Cond1([](korrin::Res<Overlay>* o) { return o->Get()->Visible; })));
}

}  // namespace korrin::diag
