// The window, input and text logic of the rl core on the headless backend: no display needed.
#include "korrin/platform/core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/gl_window.h"

namespace {

using namespace rl;

// A headless window, opened for one test and closed after it.
class Headless : public testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<HeadlessBackend>();
    UseBackend(backend);
    SetConfigFlags(0);
    InitWindow(1280, 720, "test");
  }
  void TearDown() override {
    CloseWindow();
    UseBackend(nullptr);
  }
  // One frame: what a game loop does between two samplings.
  void Frame() {
    BeginDrawing();
    EndDrawing();
  }
  std::vector<int> Drain() {
    std::vector<int> keys;
    for (int k = GetKeyPressed(); k != 0; k = GetKeyPressed()) keys.push_back(k);
    return keys;
  }
  std::shared_ptr<HeadlessBackend> backend;
};

// A message is one line: the control characters of a file's name or a driver's log are escaped,
// so none clears the terminal or splits the line.
TEST(Log, AMessageIsOneLineWithItsControlCharactersEscaped) {
  testing::internal::CaptureStderr();
  TraceLog(LOG_WARNING, "image: world/a\x1b[2J\nb.png");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: image: world/a\\x1b[2J\\nb.png\n");
}

TEST_F(Headless, OpensWithTheRequestedSizeTitleAndFlags) {
  EXPECT_TRUE(IsWindowReady());
  EXPECT_TRUE(backend->opened);
  EXPECT_EQ(backend->title, "test");
  EXPECT_EQ(GetScreenWidth(), 1280);
  EXPECT_EQ(GetScreenHeight(), 720);
  EXPECT_FALSE(IsWindowResized());
  CloseWindow();
  EXPECT_FALSE(backend->opened);
  EXPECT_FALSE(IsWindowReady());
  CloseWindow();  // closing twice is harmless

  SetConfigFlags(FLAG_VSYNC_HINT | FLAG_WINDOW_RESIZABLE | FLAG_WINDOW_HIGHDPI | FLAG_MSAA_4X_HINT);
  InitWindow(1280, 720, "Velmora");
  EXPECT_EQ(backend->flags, 0x2064u);
}

TEST_F(Headless, KeyPressedAndReleasedBetweenFramesStillComesOutOfTheQueue) {
  backend->KeyDown(KEY_A);
  backend->KeyUp(KEY_A);
  EXPECT_EQ(Drain(), std::vector<int>{KEY_A});
  EXPECT_FALSE(IsKeyDown(KEY_A));
  EXPECT_FALSE(IsKeyPressed(KEY_A));  // never down at a frame boundary
  Frame();
  EXPECT_TRUE(Drain().empty());  // the queue holds one frame's presses
}

TEST_F(Headless, HeldKeyIsPressedOnceThenOnlyDown) {
  backend->KeyDown(KEY_W);
  EXPECT_TRUE(IsKeyPressed(KEY_W));
  EXPECT_TRUE(IsKeyDown(KEY_W));
  Frame();
  EXPECT_FALSE(IsKeyPressed(KEY_W));
  EXPECT_TRUE(IsKeyDown(KEY_W));
  EXPECT_TRUE(Drain().empty());
  backend->KeyUp(KEY_W);
  EXPECT_TRUE(IsKeyReleased(KEY_W));
  Frame();
  EXPECT_FALSE(IsKeyReleased(KEY_W));
  EXPECT_TRUE(IsKeyUp(KEY_W));
}

TEST_F(Headless, ReleasedAndPressedAgainBetweenFramesStaysDownAndQueuesAPress) {
  backend->KeyDown(KEY_D);
  Frame();
  backend->KeyUp(KEY_D);
  backend->KeyDown(KEY_D);
  EXPECT_TRUE(IsKeyDown(KEY_D));
  EXPECT_FALSE(IsKeyReleased(KEY_D));
  EXPECT_EQ(Drain(), std::vector<int>{KEY_D});
}

TEST_F(Headless, QueueKeepsOrderAndHoldsPressesBeyondAFullQueueForTheNextFrame) {
  // The queue holds 1024 presses a frame.
  auto key = [](int i) { return KEY_A + i % 26; };
  for (int i = 0; i < 1030; ++i) {
    backend->KeyDown(key(i));
    backend->KeyUp(key(i));
  }
  std::vector<int> keys = Drain();
  ASSERT_EQ(keys.size(), 1024u);
  for (int i = 0; i < 1024; ++i) EXPECT_EQ(keys[i], key(i));
  // The rest follow together in the next frame.
  Frame();
  EXPECT_EQ(Drain(), (std::vector<int>{key(1024), key(1025), key(1026), key(1027), key(1028), key(1029)}));
  // Numbers outside the key range are ignored, never written out of bounds.
  backend->KeyDown(-1);
  backend->KeyDown(MAX_KEYBOARD_KEYS);
  EXPECT_FALSE(IsKeyDown(-1));
  EXPECT_FALSE(IsKeyDown(MAX_KEYBOARD_KEYS));
}

// Events that arrive together, in one slow frame, are spread over as many frames as it takes for
// each press to be seen, and each click where it was made.
TEST_F(Headless, EventsOfOneSlowFrameReachLaterFramesInOrderWhenTheyWouldHideAnother) {
  // What a frame shows: its queued keys with each press of the left button where it fell among
  // them, its characters, the button's release, wheel, pointer.
  auto look = [this] {
    std::string s;
    const std::vector<int> keys = Drain();
    const int downs = GetMouseButtonPresses(MOUSE_BUTTON_LEFT);
    int down = 0;
    for (size_t i = 0; i <= keys.size(); ++i) {
      for (; down < downs && GetMouseButtonPressPlace(MOUSE_BUTTON_LEFT, down) <= int(i); ++down)
        s += "down ";
      if (i < keys.size()) s += "key " + std::to_string(keys[i]) + " ";
    }
    for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) s += "char " + std::string(1, char(c)) + " ";
    if (IsMouseButtonReleased(MOUSE_BUTTON_LEFT)) s += "up ";
    if (GetMouseWheelMove() != 0) s += "wheel ";
    if (IsKeyDown(KEY_W)) s += "W held ";
    Vector2 p = GetMousePosition();
    return s + "at " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
  };
  auto tap = [](int key, char typed = 0) {
    return [key, typed](HeadlessBackend& b) {
      b.KeyDown(key);
      if (typed != 0) BackendChar(static_cast<unsigned>(typed));
      b.KeyUp(key);
    };
  };
  auto click = [](Vector2 at) {
    return [at](HeadlessBackend& b) {
      b.MouseMove(at);
      b.MouseDown(MOUSE_BUTTON_LEFT);
      b.MouseUp(MOUSE_BUTTON_LEFT);
    };
  };
  auto taps = [](int key, int n) {
    return [key, n](HeadlessBackend& b) {
      for (int i = 0; i < n; ++i) {
        b.KeyDown(key);
        b.KeyUp(key);
      }
    };
  };
  auto down = [](int key) { return [key](HeadlessBackend& b) { b.KeyDown(key); }; };
  auto up = [](int key) { return [key](HeadlessBackend& b) { b.KeyUp(key); }; };
  auto repeat = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<std::function<void(HeadlessBackend&)>> events;  // all before the first look
    std::vector<std::string> frames;                            // what each frame shows
  };
  const Case cases[] = {
      {"two clicks at two places: each pressed and released where it was made, a frame each",
       {click({10, 20}), click({300, 40})},
       {"down up at 10,20", "down up at 300,40", "at 300,40"}},
      {"three clicks at one place: one frame takes them all",
       {click({10, 20}), click({10, 20}), click({10, 20})},
       {"down down down up at 10,20", "at 10,20"}},
      {"three taps of Down: three presses in one frame",
       {tap(KEY_DOWN), tap(KEY_DOWN), tap(KEY_DOWN)},
       {"key 264 key 264 key 264 at 0,0", "at 0,0"}},
      {"different keys with nothing waiting: one frame", {tap(KEY_A), tap(KEY_B)}, {"key 65 key 66 at 0,0"}},
      {"Down, Down, Enter: one frame, in order",
       {tap(KEY_DOWN), tap(KEY_DOWN), tap(KEY_ENTER)},
       {"key 264 key 264 key 257 at 0,0", "at 0,0"}},
      {"a doubled letter: both presses and characters in one frame, in order",
       {tap(KEY_L, 'l'), tap(KEY_L, 'l'), tap(KEY_O, 'o')},
       {"key 76 key 76 key 79 char l char l char o at 0,0", "at 0,0"}},
      {"moves and the wheel before a press come with it; the later move and all after it wait",
       {[](HeadlessBackend& b) {
         b.MouseMove({5, 5});
         b.Wheel({0, 1});
         b.MouseDown(MOUSE_BUTTON_LEFT);
         b.MouseMove({6, 6});
         b.KeyDown(KEY_A);
         b.MouseMove({7, 7});
       }},
       {"down wheel at 5,5", "key 65 at 7,7", "at 7,7"}},
      // Keys and clicks: a key never overtakes a click made before it.
      {"a click, a click elsewhere, a key: the key in the second click's frame",
       {click({10, 20}), click({300, 40}), tap(KEY_A)},
       {"down up at 10,20", "down key 65 up at 300,40", "at 300,40"}},
      {"a key, a click elsewhere, a key: one frame, the pointer moved before the click",
       {tap(KEY_A), click({300, 40}), tap(KEY_B)},
       {"key 65 down key 66 up at 300,40", "at 300,40"}},
      {"a click, a key, a click elsewhere: the key in the first click's frame",
       {click({10, 20}), tap(KEY_A), click({300, 40})},
       {"down key 65 up at 10,20", "down up at 300,40"}},
      {"a click, a key, a click in place: one frame",
       {click({10, 20}), tap(KEY_A), click({10, 20})},
       {"down key 65 down up at 10,20", "at 10,20"}},
      {"1,029 taps, a key, a click: the bound cuts once, the key and click after the last tap",
       {taps(KEY_DOWN, 1029), tap(KEY_A), click({10, 20})},
       {repeat("key 264 ", 1024) + "at 0,0", repeat("key 264 ", 5) + "key 65 down up at 10,20"}},
      {"1,029 taps, a click, a key: the click waits with the taps past the bound",
       {taps(KEY_DOWN, 1029), click({10, 20}), tap(KEY_A)},
       {repeat("key 264 ", 1024) + "at 0,0", repeat("key 264 ", 5) + "down key 65 up at 10,20"}},
      {"W held, 1,025 taps, W let go: the release waits with the taps made before it",
       {down(KEY_W), taps(KEY_DOWN, 1025), up(KEY_W)},
       {"key 87 " + repeat("key 264 ", 1023) + "W held at 0,0", "key 264 key 264 at 0,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (const auto& e : c.events) e(*backend);
    std::vector<std::string> seen;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      if (i > 0) Frame();
      seen.push_back(look());
    }
    EXPECT_EQ(seen, c.frames);
  }
}

TEST_F(Headless, MouseButtonsPositionDeltaAndWheel) {
  backend->MouseMove({100, 50});
  Frame();
  backend->MouseMove({110, 45});
  backend->MouseDown(MOUSE_BUTTON_SIDE);
  backend->Wheel({0, 1});
  backend->Wheel({0, 2});
  EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_SIDE));
  EXPECT_TRUE(IsMouseButtonDown(MOUSE_BUTTON_SIDE));
  EXPECT_EQ(GetMousePosition().x, 110);
  EXPECT_EQ(GetMouseDelta().x, 10);
  EXPECT_EQ(GetMouseDelta().y, -5);
  EXPECT_EQ(GetMouseWheelMove(), 3);
  Frame();
  EXPECT_EQ(GetMouseDelta().x, 0);
  EXPECT_EQ(GetMouseWheelMove(), 0);
  EXPECT_FALSE(IsMouseButtonPressed(MOUSE_BUTTON_SIDE));
  EXPECT_TRUE(IsMouseButtonDown(MOUSE_BUTTON_SIDE));
  backend->Wheel({-4, 1});  // the larger axis wins
  EXPECT_EQ(GetMouseWheelMove(), -4);
}

TEST_F(Headless, EscapeClosesUnlessTheExitKeyIsCleared) {
  EXPECT_FALSE(WindowShouldClose());
  backend->KeyDown(KEY_ESCAPE);
  EXPECT_TRUE(WindowShouldClose());
  backend->SetCloseRequested(false);
  backend->KeyUp(KEY_ESCAPE);
  Frame();

  SetExitKey(KEY_NULL);
  backend->KeyDown(KEY_ESCAPE);
  EXPECT_FALSE(WindowShouldClose());
  EXPECT_EQ(Drain(), std::vector<int>{KEY_ESCAPE});  // still an ordinary key
  backend->CloseButton();
  EXPECT_TRUE(WindowShouldClose());
}

TEST_F(Headless, ResizedForExactlyOneFrame) {
  backend->Resize(800, 600);
  EXPECT_TRUE(IsWindowResized());
  EXPECT_EQ(GetScreenWidth(), 800);
  Frame();
  EXPECT_FALSE(IsWindowResized());
  backend->Resize(800, 600);  // same size again: no resize
  EXPECT_FALSE(IsWindowResized());
}

// The render size is kept from the backend's events: reading it, or drawing frames, never queries
// the windowing system (each query is a round trip to an X server).
TEST_F(Headless, RenderSizeFollowsResizeEventsWithoutQueries) {
  const std::uint64_t queries = DisplayQueries();
  const int w = GetRenderWidth(), h = GetRenderHeight();
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  Frame();
  backend->Resize(800, 600);
  EXPECT_EQ(GetRenderWidth(), 800);
  EXPECT_EQ(GetRenderHeight(), 600);
  Frame();
  EXPECT_EQ(DisplayQueries(), queries);
}

TEST_F(Headless, FrameTimingFollowsTheTargetRate) {
  SetTargetFPS(50);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_NEAR(GetFrameTime(), 0.02f, 1e-6f);
  EXPECT_EQ(GetFPS(), 50);
  EXPECT_NEAR(GetTime(), 0.1, 1e-9);
}

TEST_F(Headless, GlCallsWithoutAContextAreHarmless) {
  BeginDrawing();
  ClearBackground(RED);
  DrawRectangle(0, 0, 10, 10, RED);
  DrawText("hi", 0, 0, 20, WHITE);
  EXPECT_EQ(LoadTextureFromImage(GenImageColor(2, 2, RED)).id, 0u);
  EXPECT_EQ(LoadRenderTexture(4, 4).id, 0u);
  EXPECT_EQ(LoadShaderFromMemory(nullptr, nullptr).id, 0u);
  EndDrawing();
  EXPECT_FALSE(TakeScreenshot("never.png").has_value());
}

TEST(Window, FailedOpenStopsWithTheReasonAndCleansUp) {
  struct NoDisplay : HeadlessBackend {
    korrin::Status Open(int, int, const std::string&, unsigned int) override {
      return korrin::Fail(korrin::Error("no display (X11: The DISPLAY environment variable is missing)"));
    }
    void Close() override { ++closes; }
    int closes = 0;
  };
  auto backend = std::make_shared<NoDisplay>();
  UseBackend(backend);
  try {
    InitWindow(1280, 720, "Velmora");
    FAIL() << "InitWindow returned";
  } catch (const korrin::Stop& stop) {
    EXPECT_STREQ(
        stop.what(),
        "window: cannot open a window: no display (X11: The DISPLAY environment variable is missing)");
  }
  EXPECT_EQ(backend->closes, 1);
  EXPECT_FALSE(IsWindowReady());
  UseBackend(nullptr);
}

// The GL suites' window helper: a refused display connection is retried, a missing display is not.
TEST(Window, TheTestHelperRetriesATransientDisplayFailureOnly) {
  struct Flaky : HeadlessBackend {
    korrin::Status Open(int w, int h, const std::string& t, unsigned int f) override {
      if (++opens <= failures) return korrin::Fail(korrin::Error(reason));
      return HeadlessBackend::Open(w, h, t, f);
    }
    int opens = 0, failures = 0;
    std::string reason;
  };
  struct Case {
    int failures;
    std::string reason;
    bool opens;
    int tries;
  };
  const Case cases[] = {
      {2, "no display (X11: Failed to open display :99)", true, 3},
      {6, "no display (X11: Failed to open display :99)", false, 6},  // gives up after six tries
      {1, "no display (X11: The DISPLAY environment variable is missing)", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    auto backend = std::make_shared<Flaky>();
    backend->failures = c.failures;
    backend->reason = c.reason;
    UseBackend(backend);
    bool opened = true;
    try {
      gltest::OpenWindow(64, 64, "flaky");
    } catch (const korrin::Stop&) {
      opened = false;
    }
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(backend->opens, c.tries);
    if (opened) CloseWindow();
    UseBackend(nullptr);
  }
}

// ---- Text ---------------------------------------------------------------------------------------

TEST(Text, MeasuresOneAndTwoLines) {
  const Font& font = GetFontDefault();
  ASSERT_TRUE(IsFontValid(font));
  Vector2 a = MeasureTextEx(font, "Hello", 20, 2);
  Vector2 b = MeasureTextEx(font, "Hello, world", 20, 2);
  EXPECT_GT(a.x, 20);
  EXPECT_GT(b.x, a.x);
  EXPECT_EQ(a.y, 20);
  // Two lines: the wider line sets the width; the height adds one line and the line spacing.
  Vector2 two = MeasureTextEx(font, "Hello\nHello, world", 20, 2);
  EXPECT_EQ(two.x, b.x);
  EXPECT_EQ(two.y, 20 + 2 + 20);
  // Spacing goes between glyphs: n glyphs add n − 1 gaps.
  Vector2 spaced = MeasureTextEx(font, "Hello", 20, 5);
  EXPECT_FLOAT_EQ(spaced.x - a.x, 4 * 3.0f);
  // Scaling the size scales the width.
  EXPECT_NEAR(MeasureTextEx(font, "Hello", 40, 0).x, 2 * MeasureTextEx(font, "Hello", 20, 0).x, 1e-3f);
  EXPECT_EQ(MeasureTextEx(font, "", 20, 2).x, 0);
  EXPECT_EQ(MeasureText("", 18), 0);
  EXPECT_EQ(MeasureText("fps 60", 18), static_cast<int>(MeasureTextEx(font, "fps 60", 18, 1).x));
}

// Widths as the layouts expect them: each advance is scaled to the atlas size and truncated there,
// but a space's is rounded up (a space is never narrower than the font says: Inter's at 32 px is
// 7.44, so 8; Courier's 14.75, so 15). Every row but the last Courier one would come out wider
// with rounded advances (the comment gives that width); the multi-line row's widest line ("WWWW") has fewer
// glyphs than the other line, and the spacing is added for the most glyphs once.
TEST(Text, MeasuredWidthsFollowTheTruncatedAdvances) {
  struct Row {
    const char* face;
    int base;
    const char* text;
    float size, spacing, width;
  };
  const char* inter = VELMORA_INTER_FONT;
  const char* courier = VELMORA_COURIER_FONT;
  const Row rows[] = {
      {inter, 32, "Main menu", 16, 1, 133 * 0.5f + 8},               // rounded: 75.5
      {inter, 32, "Play", 32, 0, 50},                                // rounded: 53
      {inter, 64, "Arrival registration", 48, 2, 449 * 0.75f + 38},  // rounded: 386
      {inter, 64, "iiiiiiiii", 64, 0, 108},                          // rounded: 117
      {courier, 32, "THE EXCHANGE", 24, 0, 169 * 0.75f},             // rounded: 135
      {courier, 32, "Look around", 48, 1, 155 * 1.5f + 10},          // rounded: 257.5
      {courier, 64, "Controls", 32, 0, 232 * 0.5f},                  // 29 px a glyph either way
      {inter, 32, "WWWW\niiiiiiiii", 32, 3, 100 + 8 * 3},            // per line it would be 100 + 9
      {courier, 32, "", 20, 2, 0},
      {inter, 32, "\n", 20, 2, 0},  // no glyphs: no spacing either, never a negative width
  };
  for (const Row& r : rows) {
    Font font = LoadFontEx(r.face, r.base, nullptr, 0);
    ASSERT_TRUE(IsFontValid(font)) << r.face;
    Vector2 m = MeasureTextEx(font, r.text, r.size, r.spacing);
    EXPECT_FLOAT_EQ(m.x, r.width) << r.face << " @" << r.base << " " << r.text;
    if (*r.text == 0) {
      EXPECT_EQ(m.y, 0) << "an empty text measures {0, 0}";
    }
    UnloadFont(font);
  }
}

TEST(Text, MissingGlyphsFallBackToQuestionMark) {
  const Font& font = GetFontDefault();
  int q = GetGlyphIndex(font, '?');
  EXPECT_EQ(font.glyphs[static_cast<size_t>(q)].value, '?');
  EXPECT_EQ(GetGlyphIndex(font, 0x4E2D), q);  // a CJK character the face lacks
  EXPECT_NE(GetGlyphIndex(font, 0x2026), q);  // the ellipsis is there
  int n = 0;
  EXPECT_EQ(GetCodepoint("\xE2\x80\xA6", &n), 0x2026);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(GetCodepoint("\xE2\x28", &n), '?');  // broken sequence
  EXPECT_EQ(n, 1);
}

TEST(Text, BadFontDataGivesAnInvalidFont) {
  const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  Font f = LoadFontFromMemory(".ttf", junk, sizeof junk, 20, nullptr, 0);
  EXPECT_FALSE(IsFontValid(f));
  EXPECT_EQ(MeasureTextEx(f, "abc", 20, 1).x, 0);
}

// ---- Images -------------------------------------------------------------------------------------

TEST(Image, PngRoundTripAndFlip) {
  Image img = GenImageColor(3, 2, RED);
  img.data[0] = 1;  // top-left pixel's red
  std::string path = testing::TempDir() + "/rl_image_test.png";
  ASSERT_TRUE(ExportImage(img, path.c_str()).has_value());
  Image back = LoadImage(path.c_str());
  ASSERT_TRUE(IsImageValid(back));
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  EXPECT_EQ(GetImageColor(back, 0, 0).r, 1);
  EXPECT_TRUE(ColorIsEqual(GetImageColor(back, 2, 1), RED));
  ImageFlipVertical(&back);
  EXPECT_EQ(GetImageColor(back, 0, 1).r, 1);
  EXPECT_FALSE(IsImageValid(LoadImage("/nonexistent/file.png")));
  EXPECT_FALSE(ExportImage(img, "/nonexistent/dir/x.png").has_value());
}

// ---- Slow frames: releases, backlogs and bounds ---------------------------------------------------

// Events scripted by frame: `at(n, b)` runs at the n-th frame end (n from 1), where the events
// that arrive during frame n + 1 are delivered.
struct Script {
  const char* name;
  std::function<void(int, HeadlessBackend&)> at;
};

void Tap(HeadlessBackend& b, int key, char typed = 0) {
  b.KeyDown(key);
  if (typed != 0) b.Char(static_cast<unsigned>(typed));
  b.KeyUp(key);
}

// Auto-repeat of a held key: n repeats, each typing its character.
void Repeat(HeadlessBackend& b, int key, char typed, int n) {
  for (int i = 0; i < n; ++i) {
    b.KeyRepeat(key);
    b.Char(static_cast<unsigned>(typed));
  }
}

TEST_F(Headless, AReleaseIsReadByTheFrameThatReadsWhatWasMadeBeforeIt) {
  // Each case releases its keys during frame 5 (delivered at the end of frame 4): the first frame
  // that reads every event made before the release sees them up, the frames before it down.
  struct Case {
    Script script;
    std::vector<int> released;
    int upFrom = 5;  // the first frame that sees them up
  };
  const Case cases[] = {
      {{"W held 6 s with auto-repeat (25 characters a second) at 3 s frames",
        [](int n, HeadlessBackend& b) {
          if (n == 1) {
            b.KeyDown(KEY_W);
            b.Char('w');
          }
          if (n >= 2 && n <= 4) Repeat(b, KEY_W, 'w', 75);
          if (n == 4) b.KeyUp(KEY_W);
        }},
       {KEY_W}},
      {{"auto-repeat past the character queue in one frame",
        [](int n, HeadlessBackend& b) {
          if (n == 1) b.KeyDown(KEY_W);
          if (n == 4) {
            Repeat(b, KEY_W, 'w', 1100);
            b.KeyUp(KEY_W);
          }
        }},
       {KEY_W}},
      {{"Shift+W let go together after two presses and typing",
        [](int n, HeadlessBackend& b) {
          if (n == 1) {
            b.KeyDown(KEY_LEFT_SHIFT);
            b.KeyDown(KEY_W);
          }
          if (n == 4) {
            Tap(b, KEY_DOWN);
            Tap(b, KEY_DOWN);
            Repeat(b, KEY_W, 'W', 20);
            b.KeyUp(KEY_LEFT_SHIFT);
            b.KeyUp(KEY_W);
          }
        }},
       {KEY_LEFT_SHIFT, KEY_W}},
      // Frames 3 to 5 read 1,024 taps each of the 3,300 made: the last 228 and the release wait.
      {{"Down, which types nothing, let go behind a backlog of other keys: read after them",
        [](int n, HeadlessBackend& b) {
          if (n == 1) b.KeyDown(KEY_DOWN);
          if (n >= 2 && n <= 4)
            for (int i = 0; i < 1100; ++i) Tap(b, KEY_A, 'a');
          if (n == 4) b.KeyUp(KEY_DOWN);
        }},
       {KEY_DOWN},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.name);
    TearDown();
    SetUp();
    int frame = 0;
    backend->onPoll = [&](HeadlessBackend& b) { c.script.at(++frame, b); };
    for (int f = 2; f < c.upFrom; ++f) Frame();
    for (int k : c.released) EXPECT_TRUE(IsKeyDown(k)) << "key " << k << " before its release";
    Frame();
    for (int k : c.released) EXPECT_FALSE(IsKeyDown(k)) << "key " << k << " after its release";
  }
}

TEST_F(Headless, CharactersNeverHoldBackKeysOrButtons) {
  // A frame full of auto-repeat characters, then a press and a click: all read by that frame.
  backend->KeyDown(KEY_W);
  Frame();
  Repeat(*backend, KEY_W, 'w', 1100);
  Tap(*backend, KEY_DOWN);
  backend->MouseDown(MOUSE_BUTTON_LEFT);
  EXPECT_EQ(Drain(), std::vector<int>{KEY_DOWN});
  EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
  int typed = 0;
  while (GetCharPressed() != 0) ++typed;
  EXPECT_EQ(typed, 1024);  // the queue's size: the rest of the repeats are dropped
}

TEST_F(Headless, ABacklogDrainsWhileInputGoesOnAndWhatWaitsIsBounded) {
  // Each case: the script, and the key pressed after its burst (at the end of frame `after`),
  // which must be read within 5 frames; every burst's last press (F1) is read, no key stays down, and a
  // frame never takes more than the queue holds (1024 presses).
  struct Case {
    Script script;
    int after;             // the frame whose end makes the press after the burst (F1 ends each burst)
    bool lastRead = true;  // F1 is read (past the bound the newest go, F1 too)
  };
  const int letters[] = {KEY_Q, KEY_X, KEY_Z, KEY_E, KEY_R};
  const Case cases[] = {
      {{"one doubled key, then two different keys a frame",
        [](int n, HeadlessBackend& b) {
          if (n == 1) {
            Tap(b, KEY_K);
            Tap(b, KEY_K);
          }
          if (n >= 2 && n <= 200) {
            Tap(b, KEY_A + (2 * n) % 26);
            Tap(b, KEY_A + (2 * n + 1) % 26);
          }
          if (n == 200) Tap(b, KEY_F1);
          if (n == 201) Tap(b, KEY_DOWN);
        }},
       201},
      {{"a burst of 2,000 presses of five keys in one frame",
        [&letters](int n, HeadlessBackend& b) {
          if (n == 1)
            for (int i = 0; i < 1999; ++i) Tap(b, letters[i % 5], 'q');
          if (n == 1) Tap(b, KEY_F1);
          if (n == 2) Tap(b, KEY_DOWN);
        }},
       2},
      {{"a burst of 3,000 presses of one key over three frames",
        [](int n, HeadlessBackend& b) {
          if (n >= 1 && n <= 3)
            for (int i = 0; i < 1000; ++i) Tap(b, KEY_X, 'x');
          if (n == 3) Tap(b, KEY_F1);
          if (n == 4) Tap(b, KEY_DOWN);
        }},
       4},
      {{"a burst of 3,000 clicks and presses, interleaved",
        [](int n, HeadlessBackend& b) {
          if (n == 1)
            for (int i = 0; i < 1500; ++i) {
              b.MouseDown(MOUSE_BUTTON_LEFT);
              b.MouseUp(MOUSE_BUTTON_LEFT);
              Tap(b, KEY_E, 'e');
            }
          if (n == 1) Tap(b, KEY_F1);
          if (n == 2) Tap(b, KEY_DOWN);
        }},
       2},
      {{"a flood of 200,001 events typing in one frame",
        [](int n, HeadlessBackend& b) {
          if (n == 1)
            for (int i = 0; i < 66666; ++i) Tap(b, KEY_A + i % 26, char('a' + i % 26));
          if (n == 1) Tap(b, KEY_F1);
          if (n == 2) Tap(b, KEY_DOWN);
        }},
       2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.name);
    TearDown();
    SetUp();
    int frame = 0;
    backend->onPoll = [&](HeadlessBackend& b) { c.script.at(++frame, b); };
    int downAt = 0, lastAt = 0;
    for (int f = 1; f <= c.after + 40; ++f) {
      Frame();
      std::vector<int> keys = Drain();
      EXPECT_LE(keys.size(), 1024u);
      for (int k : keys) {
        if (k == KEY_DOWN && downAt == 0) downAt = frame;
        if (k == KEY_F1) lastAt = frame;
      }
    }
    EXPECT_NE(downAt, 0) << "the press after the burst was never read";
    if (downAt != 0) {
      EXPECT_LE(downAt - c.after, 5);
    }
    EXPECT_EQ(lastAt != 0, c.lastRead) << "the burst's last press";
    for (int k = 1; k < MAX_KEYBOARD_KEYS; ++k) EXPECT_FALSE(IsKeyDown(k)) << "key " << k << " stays down";
    EXPECT_FALSE(IsMouseButtonDown(MOUSE_BUTTON_LEFT));
  }
}

// The bound's rule at and one past each limit. All events arrive in one slow frame after 1024 taps
// of A have filled its press queue, so what follows waits; the frames after read what was kept.
TEST_F(Headless, TheBoundDropsOnlyWhatAPlayerDoesNotCountAndOnlyPastIt) {
  auto taps = [](HeadlessBackend& b, int key, char typed, int n) {
    for (int i = 0; i < n; ++i) Tap(b, key, typed);
  };
  auto click = [](HeadlessBackend& b) {
    b.MouseDown(MOUSE_BUTTON_LEFT);
    b.MouseUp(MOUSE_BUTTON_LEFT);
  };
  // n clicks, each at a place of its own, so each after the first waits for a frame of its own.
  auto clicksApart = [click](HeadlessBackend& b, int n) {
    for (int i = 0; i < n; ++i) {
      b.MouseMove({10.0f * float(i + 1), 10});
      click(b);
    }
  };
  // The letters a, b, c, ... typed in turn: n taps, each typing its letter.
  auto letters = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
  };
  auto upper = [](std::string s) {
    for (char& c : s) c = char(c - 'a' + 'A');
    return s;
  };
  struct Case {
    const char* name;
    std::function<void(HeadlessBackend&)> events;  // after the 1024 taps of A
    std::string keys;                              // the presses read after the 1024 A, in order
    std::string chars;                             // the characters read
    int clicks = 0;                                // the left button's presses read
    int lastClickFrame = 0;                        // the frame after the slow one that read the last
    bool held = false;                             // the left button is down at the end
    float endX = 0;                                // where the pointer ends (0: not checked)
  };
  // A typed letter is three waiting events: 1365 fill the key bound but one.
  const std::string b1365(1365, 'B');
  const Case cases[] = {
      {"4,096 events wait: 1,365 taps each typing, and a press held: none dropped",
       [&](HeadlessBackend& b) {
         taps(b, KEY_B, 'b', 1365);
         b.KeyDown(KEY_W);
       },
       b1365 + "W", std::string(1365, 'b')},
      {"4,097 would wait: the newest goes (W's character), never a letter from the middle",
       [&](HeadlessBackend& b) {
         taps(b, KEY_B, 'b', 1365);
         b.KeyDown(KEY_W);
         b.Char('w');
       },
       b1365 + "W", std::string(1365, 'b')},
      {"a held key, then 2,100 taps and one of C: the newest go, the held press stays",
       [&](HeadlessBackend& b) {
         b.KeyDown(KEY_W);
         taps(b, KEY_B, 0, 2100);
         Tap(b, KEY_C);
       },
       "W" + std::string(2048, 'B'), ""},
      {"a flood of 200,001 events typing the alphabet over and over: the first 1,365 letters, in order",
       [&](HeadlessBackend& b) {
         for (int i = 0; i < 66667; ++i) Tap(b, KEY_A + i % 26, char('a' + i % 26));
       },
       upper(letters(1366)), letters(1365)},
      {"auto-repeat past the bound goes as the newest; the held key's release stays",
       [&](HeadlessBackend& b) {
         Tap(b, KEY_B, 'b');
         b.KeyDown(KEY_X);
         b.Char('x');
         Repeat(b, KEY_X, 'x', 5000);
         b.KeyUp(KEY_X);
       },
       "BX", "b" + std::string(1023, 'x')},
      {"three clicks at one place, the last held: all in the frame they were made in",
       [&](HeadlessBackend& b) {
         click(b);
         click(b);
         b.MouseDown(MOUSE_BUTTON_LEFT);
       },
       "", "", 3, 0, true},
      {"twelve clicks at one place: all in one frame, none dropped",
       [&](HeadlessBackend& b) {
         for (int i = 0; i < 12; ++i) click(b);
       },
       "", "", 12},
      {"clicks at six places: five wait a frame each, none dropped",
       [&](HeadlessBackend& b) { clicksApart(b, 6); }, "", "", 6, 5},
      {"clicks at 33 places: 32 wait a frame each, none dropped",
       [&](HeadlessBackend& b) { clicksApart(b, 33); }, "", "", 33, 32},
      {"clicks at 34 places: the newest goes, as it would be read 33 frames later",
       [&](HeadlessBackend& b) { clicksApart(b, 34); }, "", "", 33, 32},
      {"clicks at 40 places, then 6 key taps: the keys wait behind the clicks and push none out",
       [&](HeadlessBackend& b) {
         clicksApart(b, 40);
         taps(b, KEY_B, 'b', 6);
       },
       "BBBBBB", "bbbbbb", 33, 32, false, 400},
      {"clicks at 33 places, then 6 where the pointer stands: those need no frame of their own",
       [&](HeadlessBackend& b) {
         clicksApart(b, 33);
         for (int i = 0; i < 6; ++i) click(b);
       },
       "", "", 39, 32},
      {"200 clicks where the pointer stands between taps of B: they wait as keys do, none dropped",
       [&](HeadlessBackend& b) {
         for (int i = 0; i < 200; ++i) {
           Tap(b, KEY_B);
           click(b);
         }
       },
       std::string(200, 'B'), "", 200, 1},
      {"4,096 events wait, then a click: it goes with its release, the button is not left down",
       [&](HeadlessBackend& b) {
         taps(b, KEY_B, 'b', 1365);
         b.KeyDown(KEY_W);
         click(b);
       },
       b1365 + "W", std::string(1365, 'b')},
      {"the button pressed or let go at 33 places: 32 wait a frame each, read within 32 frames",
       [&](HeadlessBackend& b) {
         for (int i = 0; i < 33; ++i) {
           b.MouseMove({10.0f * float(i + 1), 10});
           if (i % 2 == 0) {
             b.MouseDown(MOUSE_BUTTON_LEFT);
           } else {
             b.MouseUp(MOUSE_BUTTON_LEFT);
           }
         }
       },
       "", "", 17, 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    taps(*backend, KEY_A, 0, 1024);
    c.events(*backend);
    std::string keys, chars;
    int clicks = 0, lastClickFrame = 0;
    for (int f = 0; f < 40; ++f) {
      if (f > 0) Frame();
      for (int k : Drain()) keys += k >= KEY_A && k <= KEY_Z ? char('A' + (k - KEY_A)) : '?';
      for (int ch = GetCharPressed(); ch != 0; ch = GetCharPressed()) chars += char(ch);
      const int read = GetMouseButtonPresses(MOUSE_BUTTON_LEFT);
      clicks += read;
      if (read > 0) lastClickFrame = f;
    }
    EXPECT_EQ(keys, std::string(1024, 'A') + c.keys);
    EXPECT_EQ(chars, c.chars);
    EXPECT_EQ(clicks, c.clicks);
    EXPECT_EQ(lastClickFrame, c.lastClickFrame);
    EXPECT_EQ(IsMouseButtonDown(MOUSE_BUTTON_LEFT), c.held);
    if (c.endX != 0) {
      EXPECT_EQ(GetMousePosition().x, c.endX);
    }
    for (int k = 1; k < MAX_KEYBOARD_KEYS; ++k) {
      if (k != KEY_W) {
        EXPECT_FALSE(IsKeyDown(k)) << "key " << k << " stays down";
      }
    }
  }
}

TEST_F(Headless, CharactersTellWhichPressesCameBeforeThem) {
  // "c", Backspace, "d" in one frame: c after one press, d after three.
  Tap(*backend, KEY_C, 'c');
  Tap(*backend, KEY_BACKSPACE);
  Tap(*backend, KEY_D, 'd');
  EXPECT_EQ(Drain(), (std::vector<int>{KEY_C, KEY_BACKSPACE, KEY_D}));
  EXPECT_EQ(GetCharPressed(), 'c');
  EXPECT_EQ(GetCharPressedPlace(), 1);
  EXPECT_EQ(GetCharPressed(), 'd');
  EXPECT_EQ(GetCharPressedPlace(), 3);
}

// A PNG written by hand (stored deflate blocks, no filter), so the decoder is checked against the
// format itself rather than against the platform's own writer.
std::vector<unsigned char> handMadePng(int w, int h, int colourType, int channels,
                                       const std::vector<unsigned char>& pixels) {
  auto crc = [](const unsigned char* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](std::vector<unsigned char>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
  };
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<unsigned char>& body) {
    be32(png, static_cast<std::uint32_t>(body.size()));
    std::vector<unsigned char> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    be32(png, crc(typed.data(), typed.size()));
  };
  std::vector<unsigned char> header;
  be32(header, static_cast<std::uint32_t>(w));
  be32(header, static_cast<std::uint32_t>(h));
  header.insert(header.end(), {8, static_cast<unsigned char>(colourType), 0, 0, 0});
  chunk("IHDR", header);
  std::vector<unsigned char> raw;  // each row: filter 0, then its samples
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    const auto row = pixels.begin() + std::ptrdiff_t(y) * w * channels;
    raw.insert(raw.end(), row, row + w * channels);
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521u;
    b = (b + a) % 65521u;
  }
  std::vector<unsigned char> z = {0x78, 0x01, 1};  // one final stored block
  const auto n = static_cast<std::uint16_t>(raw.size());
  z.insert(z.end(), {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                     static_cast<unsigned char>(~n), static_cast<unsigned char>(~n >> 8)});
  z.insert(z.end(), raw.begin(), raw.end());
  be32(z, (b << 16) | a);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

// Grey and grey-with-alpha PNGs load as the one- and two-channel formats with their samples in
// order, from a file and from memory; the colour kinds beside them keep theirs.
TEST(Image, EachPngColourKindGivesItsFormatAndSamples) {
  struct Case {
    const char* name;
    int colourType, channels, format;
  } cases[] = {
      {"grey", 0, 1, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE},
      {"grey with alpha", 4, 2, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA},
      {"RGB", 2, 3, PIXELFORMAT_UNCOMPRESSED_R8G8B8},
      {"RGBA", 6, 4, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 3, h = 2;
    std::vector<unsigned char> pixels;
    for (int i = 0; i < w * h * c.channels; ++i) pixels.push_back(static_cast<unsigned char>(20 + i * 7));
    const auto png = handMadePng(w, h, c.colourType, c.channels, pixels);
    const std::string path = testing::TempDir() + "/rl_kind_" + std::to_string(c.colourType) + ".png";
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    auto fromFile = LoadImageData(path);
    auto fromMemory = LoadImageDataFromMemory(png, "kind.png");
    std::remove(path.c_str());
    for (const auto* got : {&fromFile, &fromMemory}) {
      ASSERT_TRUE(got->has_value()) << got->error().Text();
      EXPECT_EQ((*got)->width, w);
      EXPECT_EQ((*got)->height, h);
      EXPECT_EQ((*got)->format, c.format);
      EXPECT_EQ((*got)->data, pixels);
    }
  }
}

}  // namespace
