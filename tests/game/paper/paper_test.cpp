// The paper painter and its fonts: scale, sizes, text in boxes, key caps and glyph sets. Painting goes into
// the recording backend.
#include "game/paper/paper.h"

#include <gtest/gtest.h>
#include <stb/stb_truetype.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/paper/fonts.h"
#include "game/paper/form.h"
#include "game/paper/menu.h"
#include "game/paper/stamp.h"
#include "game/paper/wardrobe_screen.h"
#include "paper_fixture.h"

namespace {

using game::screen;
using Key = korrin::input::Key;
using namespace papertest;

// ---- Painter and fonts --------------------------------------------------------------------------

TEST(Painter, UiScaleFollowsTheReferenceWindow) {
  struct Row {
    int w, h;
    float d, want;
  };
  const Row rows[] = {{1150, 760, 1, 1}, {2300, 1520, 1, 1.6f}, {640, 400, 1, 0.7f},   {2300, 1520, 2, 2},
                      {1150, 760, 0, 1}, {1150, 1520, 1, 1},    {1725, 1140, 1, 1.5f}, {1150, 760, -3, 1}};
  for (const Row& r : rows)
    EXPECT_FLOAT_EQ(game::uiScale(r.w, r.h, r.d), r.want) << r.w << "x" << r.h << " d " << r.d;
}

TEST(Painter, FontSizesAreQuantisedAndNeverBelowSix) {
  EXPECT_EQ(game::rasterSize(std::round(14 * 1.3f), 1.5f), 28);  // f 18 → 27 → step 2
  EXPECT_EQ(game::rasterSize(18, 1), 18);
  EXPECT_EQ(game::rasterSize(14, 1), 14);
  EXPECT_EQ(game::rasterSize(33, 1), 36);  // step 4 above 32
  EXPECT_EQ(game::rasterSize(65, 1), 72);  // step 8 above 64
  EXPECT_EQ(game::rasterSize(64, 1), 64);
  EXPECT_EQ(game::rasterSize(17, 0.5f), 18);  // a DPI below 1 counts as 1

  game::uiFonts fonts;
  game::painter p{&fonts, 1.3f, 1.5f, nullptr};
  game::sizedFont f = p.font(14, game::weight::typewriter);
  EXPECT_EQ(f.size, 18);
  EXPECT_EQ(f.font->baseSize, 28);
  EXPECT_EQ(fonts.get(game::weight::sans, 3).baseSize, 6);
  EXPECT_EQ(&fonts.get(game::weight::sans, 2), &fonts.get(game::weight::sans, 6));  // one font per key
}

TEST(Fonts, EveryFaceHoldsItsGlyphSet) {
  game::uiFonts fonts;
  for (int k = 0; k < game::weightCount; ++k) {
    auto w = static_cast<game::weight>(k);
    const rl::Font& f = fonts.get(w, 20);
    std::vector<int> missing;
    for (int cp : game::glyphs(w))
      if (f.glyphs[static_cast<size_t>(rl::GetGlyphIndex(f, cp))].value != cp) missing.push_back(cp);
    // Courier Prime has no micro sign; it is drawn as the fallback glyph.
    EXPECT_EQ(missing, k >= 3 ? std::vector<int>{0xB5} : std::vector<int>{}) << "weight " << k;
    const auto& set = game::glyphs(w);
    auto has = [&](int cp) { return std::find(set.begin(), set.end(), cp) != set.end(); };
    EXPECT_FALSE(has('|'));
    EXPECT_FALSE(has(0xAD));
    EXPECT_TRUE(has(0x2022) && has(0x2026));
    EXPECT_EQ(has(0x2013), k >= 3);  // en dash: typewriter only
    EXPECT_EQ(has(0x201C), k >= 3);
    EXPECT_EQ(has(0x2190), k <= 2);  // left arrow: sans-serif only
  }
  EXPECT_FALSE(game::fontFile("fonts/Missing.ttf").has_value());
}

// The space's advance in pixels as the face's own metrics give it at raster size `px`.
float spaceOfFace(game::weight w, int px) {
  const auto file = game::fontFile(game::fontPaths[static_cast<size_t>(w)]);
  stbtt_fontinfo info;
  if (!file || stbtt_InitFont(&info, file->data(), stbtt_GetFontOffsetForIndex(file->data(), 0)) == 0)
    return -1;
  int advance = 0, lsb = 0;
  stbtt_GetCodepointHMetrics(&info, ' ', &advance, &lsb);
  return static_cast<float>(advance) * stbtt_ScaleForPixelHeight(&info, static_cast<float>(px));
}

// Advances truncated to whole pixels would leave a space 1 px of Inter SemiBold's 1.85 at 9 px, and
// the small labels would run their words together ("OPTIONAL CONTACTEMAIL"). Every face at every
// raster size the interface loads (its design sizes 9 to 32 at scales 0.7 to 1.6, and at twice the
// density), and those labels at the window sizes they are seen at.
TEST(Fonts, ASpaceIsNeverNarrowerThanTheFaceSays) {
  game::uiFonts fonts;
  const char* spaced = "OPTIONAL CONTACT EMAIL";
  const char* solid = "OPTIONALCONTACTEMAIL";
  for (int k = 0; k < game::weightCount; ++k) {
    const auto w = static_cast<game::weight>(k);
    for (int px = 6; px <= 104; px = game::rasterSize(static_cast<float>(px + 1), 1)) {
      const rl::Font& f = fonts.get(w, px);
      const float gaps = rl::MeasureTextEx(f, spaced, static_cast<float>(px), 0).x -
                         rl::MeasureTextEx(f, solid, static_cast<float>(px), 0).x;
      EXPECT_GE(gaps, 2 * spaceOfFace(w, px)) << "weight " << k << " at " << px << " px";
    }
  }
  struct Label {
    const char* spaced;
    const char* solid;
    float size;
    game::weight w;
  };
  const Label labels[] = {
      {"OPTIONAL CONTACT EMAIL", "OPTIONALCONTACTEMAIL", 10, game::weight::sansSemi},
      {"DOES NOT HAVE TO BE UNIQUE", "DOESNOTHAVETOBEUNIQUE", 10, game::weight::sansSemi},
      {"Total credited", "Totalcredited", 13, game::weight::sansSemi},
      {"Passage on Patience", "PassageonPatience", 11, game::weight::sans},
      {"1 FPS", "1FPS", 13, game::weight::sansSemi},
  };
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{960, 540}}) {
    const game::painter p{&fonts, game::uiScale(width, height, 1), 1, nullptr};
    for (const Label& l : labels) {
      const game::sizedFont f = p.font(l.size, l.w);
      const float gaps = p.measure(l.spaced, l.size, l.w).x - p.measure(l.solid, l.size, l.w).x;
      const auto spaces =
          static_cast<float>(std::string_view(l.spaced).size() - std::string_view(l.solid).size());
      EXPECT_GE(gaps,
                spaces * spaceOfFace(l.w, f.font->baseSize) * f.size / static_cast<float>(f.font->baseSize))
          << "\"" << l.spaced << "\" at " << width << "x" << height;
    }
  }
}

// Paints the four forms into a recorder.
void paintForms(game::Recorder& rec, game::uiFonts& fonts, float s, int width, int height) {
  game::painter p{&fonts, s, 1, &rec};
  character::Wardrobe w = makeWardrobe();
  character::Outfit o;
  o.Put(character::Slot::Top, 2);
  for (screen sc : {screen::titleScreen, screen::pauseScreen, screen::controlsScreen})
    game::drawForm(p, game::layoutFor(sc, width, height, s), sc, 1);
  game::drawWardrobe(p, game::layoutFor(screen::wardrobeScreen, width, height, s), 7, w, o);
  game::drawStampMark(p, "ADMITTED", {300, 300}, -5, 46, game::stampBlue, 1, true);
}

TEST(Fonts, EveryGlyphTheFormsDrawIsInItsFace) {
  game::uiFonts fonts;
  game::Recorder rec;
  paintForms(rec, fonts, 1, 1150, 760);
  std::set<std::string> seen;
  int texts = 0;
  for (const game::Op& op : rec.ops) {
    if (op.kind != game::OpKind::Text && op.kind != game::OpKind::TextPro) continue;
    ++texts;
    std::string t(rec.textOf(op));
    seen.insert(t);
    for (size_t i = 0; i < t.size();) {
      int n = 1;
      int cp = rl::GetCodepoint(t.c_str() + i, &n);
      i += static_cast<size_t>(n);
      EXPECT_EQ(op.font->glyphs[static_cast<size_t>(rl::GetGlyphIndex(*op.font, cp))].value, cp)
          << "U+" << std::hex << cp << " in \"" << t << "\"";
    }
  }
  EXPECT_GT(texts, 100);
  for (const char* t : {"THE EXCHANGE  •  RAVUVIDO",
                        "FORM A-1",
                        "Velmora",
                        "Arrival registration • the Red, 88 AL",
                        "Unlisted • tier 0",
                        "FORM P-2",
                        "Paused",
                        "CARD C-1",
                        "Controls",
                        "or",
                        "WASD",
                        "Arrows",
                        "Jump / vault / mantle / wall kick",
                        "FORM W-1",
                        "TOP",
                        "FACE",
                        "top 3",
                        "Standard",
                        "ADMITTED",
                        "UNLISTED",
                        "0"})
    EXPECT_TRUE(seen.contains(t)) << t;  // labels in capitals, values as they are
}

TEST(Painter, TextInShrinksToNineAndOverflowsByItsAlignment) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1, 1, &rec};
  const char* longText = "A very long text that never fits into a narrow box";
  rl::Rectangle box{100, 50, 40, 20};
  float nine = p.measure(longText, 9, game::weight::sans).x;
  for (auto [a, x] :
       {std::pair{game::align::left, 100.0f}, std::pair{game::align::centre, 100 + (40 - nine) / 2},
        std::pair{game::align::right, 140 - nine}}) {
    rec.clear();
    p.textIn(longText, box, 16, game::weight::sans, game::ledgerInk, a);
    ASSERT_EQ(rec.ops.size(), 1u);
    EXPECT_EQ(rec.ops[0].size, 9);
    EXPECT_EQ(rec.ops[0].pos.x, std::round(x));
  }
  // A text that fits keeps its size and is centred vertically.
  rec.clear();
  p.textIn("Go", {0, 0, 200, 40}, 16, game::weight::sans, game::ledgerInk, game::align::left);
  EXPECT_EQ(rec.ops[0].size, 16);
  EXPECT_EQ(rec.ops[0].pos.y, std::round((40 - p.measure("Go", 16, game::weight::sans).y) / 2));
}

// The width a recorded text op takes (px).
float drawnWidth(const game::Recorder& rec, const game::Op& op) {
  return rl::MeasureTextEx(*op.font, std::string(rec.textOf(op)).c_str(), op.size, 0).x;
}

TEST(Painter, AFieldValueStaysInItsBoxAndShowsTheEndBeingTyped) {
  game::uiFonts fonts;
  game::Recorder rec;
  std::string letters, accents;
  for (int i = 0; i < 200; ++i) letters += char('a' + i % 26);
  for (int i = 0; i < 300; ++i) accents += i % 2 ? "é" : "x";
  const std::string full(1024, 'w');
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{960, 540}, std::pair{1920, 1080},
                             std::pair{800, 600}, std::pair{2560, 1440}}) {
    const game::painter p{&fonts, game::uiScale(w, h, 1), 1, &rec};
    const game::layout l = game::layoutFor(screen::identityScreen, w, h, p.s);
    // The key file row as the identity form draws it, its value box below the label.
    const rl::Rectangle field = game::inset(l.rows[1], p.px(8), 0);
    const rl::Rectangle box{field.x, field.y + p.px(14), field.width, field.height - p.px(16)};
    for (const std::string& value : {letters, accents, full, std::string("/home/ana/velmora/backup.json")}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + value.substr(0, 12));
      rec.clear();
      p.field(field, "KEY FILE", value.c_str());
      const game::Op* shown = nullptr;
      for (const game::Op& op : rec.ops)
        if (op.kind == game::OpKind::Text && rec.textOf(op) != "KEY FILE") shown = &op;
      ASSERT_NE(shown, nullptr);
      const std::string text(rec.textOf(*shown));
      EXPECT_GE(shown->pos.x, box.x - 0.5f);
      EXPECT_LE(shown->pos.x + drawnWidth(rec, *shown), box.x + box.width);
      EXPECT_GE(shown->pos.y, box.y - 1);
      EXPECT_LE(shown->pos.y + shown->size, box.y + box.height + 1);
      EXPECT_GE(shown->size, std::round(game::readableSize * p.s));
      if (value.size() < 40) {
        EXPECT_EQ(text, value);  // a short path is drawn whole at its size
        EXPECT_EQ(shown->size, std::round(15 * p.s));
        continue;
      }
      // Scrolled to the end: "…", then the value's end on whole characters, and as much of it as fits.
      ASSERT_EQ(text.rfind("…", 0), 0u) << text;
      const std::string tail = text.substr(std::string("…").size());
      ASSERT_GE(value.size(), tail.size());
      EXPECT_EQ(value.substr(value.size() - tail.size()), tail);
      EXPECT_NE(static_cast<unsigned char>(tail[0]) & 0xC0, 0x80) << "cut inside a character";
      std::size_t more = value.size() - tail.size() - 1;
      while ((static_cast<unsigned char>(value[more]) & 0xC0) == 0x80) --more;
      const std::string longer = "…" + value.substr(more);
      EXPECT_GT(rl::MeasureTextEx(*shown->font, longer.c_str(), shown->size, 0).x,
                box.x + box.width - shown->pos.x)
          << "one more character would have fitted";
    }
  }
}

TEST(Painter, AParagraphWrapsAtItsSizeAndLeavesOutOnlyWhatDoesNotFit) {
  game::uiFonts fonts;
  game::Recorder rec;
  const game::painter p{&fonts, 1, 1, &rec};
  const game::weight tw = game::weight::typewriter;
  const std::string words =
      "Identity imported. Your account ID is unchanged. The damaged key file is kept in its folder as "
      "identities/pk.damaged-8e9202a488dc2b56.";
  const std::string path = "/home/somebody/velmora/identities/pk.damaged-8e9202a488dc2b56";
  const rl::Rectangle box{20.4f, 30, 300, 400};
  auto lines = [&] {
    std::vector<std::string> out;
    for (const game::Op& op : rec.ops) {
      EXPECT_EQ(op.kind, game::OpKind::Text);
      EXPECT_EQ(op.size, 12) << "a paragraph never shrinks";
      EXPECT_GE(op.pos.x, box.x - 0.5f);
      EXPECT_LE(op.pos.x + drawnWidth(rec, op), box.x + box.width) << rec.textOf(op);
      EXPECT_EQ(op.pos.y, box.y + static_cast<float>(out.size()) * p.lineStep(12));
      out.emplace_back(rec.textOf(op));
    }
    return out;
  };
  float bottom = p.paragraph(words.c_str(), box, 12, tw, game::ledgerInk);
  std::vector<std::string> got = lines();
  ASSERT_GE(got.size(), 3u);
  std::string joined;
  for (const std::string& l : got) joined += (joined.empty() ? "" : " ") + l;
  EXPECT_EQ(joined, words);
  EXPECT_FLOAT_EQ(bottom, box.y + static_cast<float>(got.size() - 1) * p.lineStep(12) + 12);
  // Every line but the last was full: its next word would not have fitted.
  for (std::size_t i = 0; i + 1 < got.size(); ++i) {
    const std::string next = got[i] + " " + got[i + 1].substr(0, got[i + 1].find(' '));
    EXPECT_GT(p.measure(next.c_str(), 12, tw).x, box.width - 0.6f) << got[i];
  }

  // A path wider than the box breaks after a '/', and nothing of it is lost.
  rec.clear();
  const rl::Rectangle narrow{box.x, box.y, 260, 400};
  p.paragraph(("kept as " + path + ".").c_str(), narrow, 12, tw, game::ledgerInk);
  joined.clear();
  for (const game::Op& op : rec.ops) {
    EXPECT_LE(op.pos.x + drawnWidth(rec, op), narrow.x + narrow.width) << rec.textOf(op);
    joined += rec.textOf(op);
  }
  EXPECT_EQ(joined, "kept as" + path + ".");
  ASSERT_GE(rec.ops.size(), 2u);
  EXPECT_EQ(rec.textOf(rec.ops[1]).back(), '/');

  // Room for two lines: two are drawn, the second ending in "…".
  rec.clear();
  const rl::Rectangle two{box.x, box.y, 300, p.lineStep(12) + 12};
  bottom = p.paragraph(words.c_str(), two, 12, tw, game::ledgerInk);
  ASSERT_EQ(rec.ops.size(), 2u);
  const std::string last(rec.textOf(rec.ops[1]));
  EXPECT_EQ(last.substr(last.size() - std::string("…").size()), "…");
  EXPECT_LE(drawnWidth(rec, rec.ops[1]), two.width);
  EXPECT_LE(bottom, two.y + two.height);
}

TEST(Painter, KeyCapsAreNeverNarrowerThanTallAndShortSheetsHaveNoHoles) {
  game::uiFonts fonts;
  game::Recorder rec;
  game::painter p{&fonts, 1.25f, 1, &rec};
  // A narrow key is square; "M" of these faces is 10 px at 14 points, so its cap is 24 × 23.8.
  EXPECT_FLOAT_EQ(p.keycap("I", {0, 0}, 14), 1.7f * 14 * 1.25f);
  EXPECT_GT(p.keycap("WASD", {0, 0}, 14), 1.7f * 14 * 1.25f);
  auto holes = [&](float h) {
    rec.clear();
    p.paper({0, 0, 300, h});
    int n = 0;
    for (const game::Op& op : rec.ops) n += op.kind == game::OpKind::Circle;
    return n;
  };
  EXPECT_EQ(holes(160 * 1.25f), 2);
  EXPECT_EQ(holes(160 * 1.25f - 1), 0);
  // The grain is the same every frame.
  rec.clear();
  p.paper({10, 10, 300, 300});
  std::vector<game::Op> first = rec.ops;
  rec.clear();
  p.paper({10, 10, 300, 300});
  ASSERT_EQ(first.size(), rec.ops.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].r.x, rec.ops[i].r.x);
}

}  // namespace
