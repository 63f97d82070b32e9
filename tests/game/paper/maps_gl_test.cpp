// The full map drawn in a real window (run under Xvfb): painted once into its texture and drawn
// from it, it shows the same pixels as painted directly, and it is repainted only when its view
// or the destination mark's place changes.
#include <gtest/gtest.h>

#include <cstdlib>  // std::abs

#include "game/paper/maps.h"
#include "korrin/platform/core.h"

namespace {

constexpr int kW = 640, kH = 400;

// Draws the full map for one frame (from `cache` when given) and returns the picture.
rl::Image frame(const game::painter& p, game::worldMap& m, game::fullMapCache* cache,
                const game::mapRoute& route = {}) {
  rl::BeginDrawing();
  rl::ClearBackground({40, 90, 140, 255});
  game::drawFullMap(p, m, route, {0, 0}, {0, 1}, kW, kH, cache);
  rl::Image img = rl::LoadImageFromScreen();
  rl::EndDrawing();
  return img;
}

TEST(FullMapTexture, ShowsWhatDirectPaintingShowsAndRepaintsOnlyWhenTheViewChanges) {
  rl::SetConfigFlags(0);
  rl::InitWindow(kW, kH, "full map");
  {
    game::uiFonts fonts;
    game::RlDraw2D gl;
    const game::painter p{&fonts, 1, 1, &gl};
    game::worldMap m;
    // A bright mark north-west of the centre and a dark one south-east: the picture is not
    // symmetric, so a flipped texture shows.
    m.marks = {{{-60, -40, 30, 20}, {250, 240, 60, 255}}, {{20, 15, 40, 10}, {20, 200, 90, 255}}};
    m.indexMarks();
    m.zoom = 2;
    const rl::Image direct = frame(p, m, nullptr);
    game::fullMapCache cache;
    rl::Image cached = frame(p, m, &cache);
    ASSERT_NE(cache.target.id, 0u);
    EXPECT_EQ(cache.paints, 1);
    rl::UnloadImage(cached);
    cached = frame(p, m, &cache);
    EXPECT_EQ(cache.paints, 1);  // the same view: drawn from the texture alone
    ASSERT_EQ(direct.width, cached.width);
    int differ = 0;
    // Inside each mark, the background, the panel, the veil and just inside each mark's corner.
    const int probes[][2] = {{230, 130}, {390, 240}, {320, 200}, {44, 44},
                             {630, 390}, {201, 121}, {361, 231}};
    for (const auto& [x, y] : probes) {
      const rl::Color a = rl::GetImageColor(direct, x, y), b = rl::GetImageColor(cached, x, y);
      if (std::abs(a.r - b.r) > 3 || std::abs(a.g - b.g) > 3 || std::abs(a.b - b.b) > 3) ++differ;
    }
    EXPECT_EQ(differ, 0);
    const rl::Color bright = rl::GetImageColor(cached, 230, 130);
    EXPECT_EQ(bright.r, 250);
    EXPECT_EQ(bright.g, 240);
    m.at = {5, 0};  // panned: painted again
    rl::UnloadImage(frame(p, m, &cache));
    EXPECT_EQ(cache.paints, 2);
    // The labels keep clear of the destination mark: a mark set or moved paints again, one kept
    // does not.
    rl::UnloadImage(frame(p, m, &cache, {{10, 5}, true, {}}));
    EXPECT_EQ(cache.paints, 3);
    rl::UnloadImage(frame(p, m, &cache, {{10, 5}, true, {}}));
    EXPECT_EQ(cache.paints, 3);
    rl::UnloadImage(frame(p, m, &cache, {{-20, 5}, true, {}}));
    EXPECT_EQ(cache.paints, 4);
    rl::UnloadImage(direct);
    rl::UnloadImage(cached);
    rl::UnloadRenderTexture(cache.target);
    for (auto& [key, font] : fonts.loaded) rl::UnloadFont(font);
  }
  rl::CloseWindow();
}

}  // namespace
