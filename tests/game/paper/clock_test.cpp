// The clock panel: its rectangle, the part of the day and the weather in words, and what it paints.
#include "game/paper/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/paper/draw2d.h"

namespace game {
namespace {

namespace ch = std::chrono;

worldTime at(int h, int m) { return ch::sys_days(ch::year(2026) / 10 / 6) + ch::hours(h) + ch::minutes(m); }

TEST(Clock, RectangleAtScaleOneAndAtWidth1280) {
  painter p;
  p.s = 1;
  const rl::Rectangle one = clockRect(p);
  EXPECT_FLOAT_EQ(one.x, 13);
  EXPECT_FLOAT_EQ(one.y, 175);
  EXPECT_FLOAT_EQ(one.width, 156);
  EXPECT_FLOAT_EQ(one.height, 50);
  uiFonts fonts;
  korrin::window::Window win;
  win.Width = 1280;
  win.Height = 720;
  Recorder rec;
  const painter q = newPainter(fonts, win, rec);
  const float s = 720.0f / 760.0f;  // the height limits the scale of a 1280 × 720 window
  ASSERT_FLOAT_EQ(q.s, s);
  const rl::Rectangle r = clockRect(q);
  EXPECT_FLOAT_EQ(r.x, 16 * s - 3 * s);
  EXPECT_FLOAT_EQ(r.y, 16 * s + 150 * s + 3 * s + 6 * s);
  EXPECT_FLOAT_EQ(r.width, 150 * s + 6 * s);
  EXPECT_FLOAT_EQ(r.height, 50 * s);
}

TEST(Clock, PartOfDayAndWeatherThresholds) {
  struct Row {
    int h, m;
    const char* part;
  };
  for (const Row& r : {Row{6, 0, "Dawn"}, Row{18, 0, "Dusk"}, Row{17, 30, "Day"}, Row{12, 0, "Day"},
                       Row{0, 0, "Night"}, Row{20, 0, "Night"}, Row{6, 45, "Day"}}) {
    const worldTime t = at(r.h, r.m);
    EXPECT_STREQ(partOfDay(sunAt(t), hourOf(t)), r.part) << r.h << ":" << r.m;
  }
  // Night wins whatever the dusk; the hour decides between dawn and dusk.
  const rl::Vector3 low{0.99f, 0.1f, 0};  // about 5.7° up: dusk above 0.35, no night
  EXPECT_STREQ(partOfDay(low, 11.99), "Dawn");
  EXPECT_STREQ(partOfDay(low, 12), "Dusk");
  const rl::Vector3 deep{0.98f, -0.2f, 0};
  EXPECT_STREQ(partOfDay(deep, 3), "Night");
  struct Storm {
    float level;
    const char* words;
  };
  for (const Storm& s : {Storm{0.6f, "Dust storm"}, Storm{0.5999f, "Dusty"}, Storm{0.15f, "Dusty"},
                         Storm{0.1499f, "Clear"}, Storm{0, "Clear"}})
    EXPECT_STREQ(weatherWords(s.level).first, s.words) << s.level;
  EXPECT_EQ(weatherWords(0.6f).second.g, colDustStorm.g);
  EXPECT_EQ(weatherWords(0.2f).second.g, colAccent.g);
  EXPECT_EQ(weatherWords(0).second.g, colMuted.g);
}

struct painted {
  std::vector<std::string> texts;
  std::vector<rl::Rectangle> rects;
};

painted paint(worldTime t, float storm, float s = 1) {
  static uiFonts fonts;
  Recorder rec;
  painter p;
  p.fonts = &fonts;
  p.s = s;
  p.out = &rec;
  paintClock(p, t, sunAt(t), storm);
  painted out;
  for (const Op& op : rec.ops) {
    if (op.kind == OpKind::Text) out.texts.emplace_back(rec.textOf(op));
    if (op.kind == OpKind::Rect) out.rects.push_back(op.r);
  }
  return out;
}

TEST(Clock, PanelShowsTimeWordsStripAndMarker) {
  const painted dusk = paint(at(18, 0), 0.6f);
  EXPECT_EQ(dusk.texts, (std::vector<std::string>{"18:00", "Dusk", "Dust storm"}));
  // The plate, 24 cells and the marker.
  ASSERT_EQ(dusk.rects.size(), 1u + 24 + 1);
  const rl::Rectangle r = dusk.rects[0];
  EXPECT_FLOAT_EQ(r.x, 13);
  const float strip = r.width - 20, left = r.x + 10;
  EXPECT_FLOAT_EQ(dusk.rects[1].x, left);
  EXPECT_FLOAT_EQ(dusk.rects[24].x + dusk.rects[24].width - 1, left + strip);
  EXPECT_FLOAT_EQ(dusk.rects[1].height, 3);
  // At 00:00 the marker stands 1 px left of the strip; at 23:59 at its right end.
  const rl::Rectangle midnight = paint(at(0, 0), 0).rects.back();
  EXPECT_FLOAT_EQ(midnight.x, left - 1);
  EXPECT_FLOAT_EQ(midnight.width, 2);
  EXPECT_FLOAT_EQ(midnight.y, r.y + r.height - 8 - 3);
  EXPECT_FLOAT_EQ(midnight.height, 3 + 6);
  const rl::Rectangle late = paint(at(23, 59), 0).rects.back();
  EXPECT_NEAR(late.x + 1, left + strip, strip / 1440 + 1e-3);
  EXPECT_EQ(paint(at(6, 5), 0).texts, (std::vector<std::string>{"06:05", "Dawn", "Clear"}));
  // At the smallest painter scale the strip is 2.1 px thick and the marker 2 px wide.
  const painted small = paint(at(12, 0), 0.2f, 0.7f);
  EXPECT_FLOAT_EQ(small.rects[1].height, 2.1f);
  EXPECT_FLOAT_EQ(small.rects.back().width, 2);
}

TEST(Layout, ClockPanelHangsUnderTheFramedMinimap) {
  // The frame is 3 units wide but never under one pixel; the panel is as wide as the framed map.
  struct Row {
    float s;
    rl::Rectangle want;
  };
  const Row rows[] = {{1, {13, 175, 156, 50}},
                      {0.7f, {9.1f, 122.5f, 109.2f, 35}},
                      {2, {26, 350, 312, 100}},
                      {0.3f, {3.8f, 52.6f, 47, 15}}};
  for (const Row& r : rows) {
    game::painter p;
    p.s = r.s;
    const rl::Rectangle got = game::clockRect(p);
    EXPECT_NEAR(got.x, r.want.x, 1e-4) << "s " << r.s;
    EXPECT_NEAR(got.y, r.want.y, 1e-4) << "s " << r.s;
    EXPECT_NEAR(got.width, r.want.width, 1e-4) << "s " << r.s;
    EXPECT_NEAR(got.height, r.want.height, 1e-4) << "s " << r.s;
  }
}

}  // namespace
}  // namespace game
