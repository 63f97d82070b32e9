// The window plugin and the windowed loop on the headless backend (no display).
#include "korrin/window/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korrin/platform/core.h"

namespace {

using korrin::window::Config;
using korrin::window::Window;

// The render plugin's part of a frame, which the windowed loop relies on: begin and end drawing
// (ending it presents and polls the events).
struct FramePlugin : korrin::Plugin {
  // EndDrawing polls the backend, so the fixture's onPoll script runs once per frame, after that
  // frame's Update; the script's frame argument is therefore the number of updates done so far.
  void Build(korrin::App& app) override {
    app.AddSystems(korrin::Last, korrin::Fn0([] {
                                   rl::BeginDrawing();
                                   rl::EndDrawing();
                                 }).Named("test.frame"));
  }
};

// Records, from inside the app, what the window looked like in each frame.
struct Seen {
  // Bumped by the Update system and read by the poll script, so it links script events to the
  // frame that follows them.
  int frame = 0;
  // One entry per Update, taken from the Window resource.
  std::vector<bool> resized;
  std::vector<float> frameTime;
  std::vector<std::string> trace;
  // Set in Cleanup; tests expect true, showing that the window closes only after plugin cleanup.
  bool windowAtCleanup = false;
};

// Being a PluginCleaner makes the app call Cleanup once the loop ends, so the trace shows frames,
// then cleanup.
struct Recorder : korrin::Plugin, korrin::PluginCleaner {
  // The Seen is shared with the fixture, so the records outlive the plugin however the app stores
  // it.
  explicit Recorder(std::shared_ptr<Seen> s) : seen(std::move(s)) {}
  void Build(korrin::App& app) override {
    // The systems capture this shared pointer by value, not the plugin object.
    auto s = seen;
    app.AddSystems(korrin::Update, korrin::Fn1([s](korrin::Res<Window>* w) {
                                     s->frame++;
                                     s->resized.push_back(w->Get()->Resized);
                                     s->frameTime.push_back(rl::GetFrameTime());
                                     s->trace.push_back("update " + std::to_string(s->frame));
                                   }).Named("test.update"));
    // Ordering before test.frame logs "last N" ahead of the EndDrawing poll that may request the
    // close.
    app.AddSystems(korrin::Last, korrin::Fn0([s] { s->trace.push_back("last " + std::to_string(s->frame)); })
                                     .Named("test.last")
                                     .Before("test.frame"));
  }
  void Cleanup(korrin::App&) override {
    seen->trace.push_back("cleanup");
    // Samples whether the window is still open at cleanup time.
    seen->windowAtCleanup = rl::IsWindowReady();
  }
  std::shared_ptr<Seen> seen;
};

// A headless window whose events come from `script(frame, backend)` at each poll; the script
// stops the program after 20 frames in case it never asks to close.
struct Fixture {
  // A test may swap this for a subclass, but it must also call UseBackend again before Run.
  std::shared_ptr<rl::HeadlessBackend> backend = std::make_shared<rl::HeadlessBackend>();
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  korrin::App app;

  // The backend is installed before the plugins are added, and Build must not open the window (see
  // BuildInsertsTheWindowAndOpensNothing).
  Fixture(Config cfg, std::function<void(int, rl::HeadlessBackend&)> script) {
    rl::UseBackend(backend);
    auto s = seen;
    backend->onPoll = [s, script](rl::HeadlessBackend& b) {
      // From frame 20 on, the close button is pressed before the test's own script runs.
      if (s->frame >= 20) b.CloseButton();
      script(s->frame, b);
    };
    korrin::window::Plugin window;
    window.Config = cfg;
    app.AddPlugins(window, FramePlugin{}, Recorder{seen});
  }
  // Clears the global backend so no later test polls a destroyed fixture's script.
  ~Fixture() { rl::UseBackend(nullptr); }
};

// Non-positive sizes become 1280×720, an empty title "Korrin" and a target of 0 becomes 60, while
// −1 (no cap) is kept; Flags is 0 when no option is set.
TEST(WindowConfig, DefaultsAndFlags) {
  struct Case {
    const char* name;
    Config in;
    int width, height, fps;
    std::string title;
    unsigned int flags;
  };
  const Case cases[] = {
      {"empty", {}, 1280, 720, 60, "Korrin", 0},
      {"odd sizes, no cap", {"t", -5, 0, -1}, 1280, 720, -1, "t", 0},
      {"the game's", {"Velmora", 0, 0, -1, true, true, true, true, true}, 1280, 720, -1, "Velmora", 0x2064},
      {"given", {"x", 800, 600, 30, false, true}, 800, 600, 30, "x", 0x4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config d = korrin::window::WithDefaults(c.in);
    EXPECT_EQ(d.Width, c.width);
    EXPECT_EQ(d.Height, c.height);
    EXPECT_EQ(d.TargetFPS, c.fps);
    EXPECT_EQ(d.Title, c.title);
    EXPECT_EQ(korrin::window::Flags(d), c.flags);
    // KeepEscape passes through untouched.
    EXPECT_EQ(d.KeepEscape, c.in.KeepEscape);
  }
}

// Build only inserts the Window resource with the defaulted config; opening happens in Run.
TEST(WindowPlugin, BuildInsertsTheWindowAndOpensNothing) {
  Fixture f({}, [](int, rl::HeadlessBackend&) {});
  const Window* w = static_cast<const Window*>(f.app.World.Resource(f.app.World.ResourceIdOf<Window>()));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Width, 1280);
  EXPECT_EQ(w->Height, 720);
  EXPECT_FALSE(w->Resized);
  EXPECT_FALSE(w->Focused);
  EXPECT_EQ(w->Scale, 1);
  EXPECT_EQ(w->title, "Korrin");
  EXPECT_EQ(w->cfg.TargetFPS, 60);
  EXPECT_FALSE(f.backend->opened);
}

TEST(WindowPlugin, EscapeEndsTheLoopAfterTheFrameThenCleansUpThenCloses) {
  Fixture f({}, [](int frame, rl::HeadlessBackend& b) {
    if (frame == 2) b.KeyDown(rl::KEY_ESCAPE);
  });
  f.app.Run();
  EXPECT_EQ(f.backend->title, "Korrin");
  // The default config sets no option, so no flags reach Open.
  EXPECT_EQ(f.backend->flags, 0u);
  EXPECT_FALSE(f.backend->opened);
  EXPECT_TRUE(f.seen->windowAtCleanup);
  // After Run the window is closed, although it was still ready during cleanup.
  EXPECT_FALSE(rl::IsWindowReady());
  // The close request is seen in frame 3's First; frame 3 still runs to its end.
  std::vector<std::string> want = {"update 1", "last 1", "update 2", "last 2",
                                   "update 3", "last 3", "cleanup"};
  EXPECT_EQ(f.seen->trace, want);
  // The default frame cap of 60 paces the (headless) clock.
  EXPECT_NEAR(f.seen->frameTime.back(), 1.0f / 60, 1e-6f);
}

// Escape at frame 1 is ignored; the close button pressed in frame 4's poll still ends the loop
// after frame 5 runs, so frame reaches 5.
TEST(WindowPlugin, KeepEscapeIgnoresEscapeButNotTheCloseButton) {
  Config cfg;
  cfg.KeepEscape = true;
  cfg.TargetFPS = -1;
  Fixture f(cfg, [](int frame, rl::HeadlessBackend& b) {
    if (frame == 1) b.KeyDown(rl::KEY_ESCAPE);
    if (frame == 4) b.CloseButton();
  });
  f.app.Run();
  EXPECT_EQ(f.seen->frame, 5);
  EXPECT_EQ(f.seen->frameTime.back(), 0);  // no cap: the headless clock never moved
}

// The resize polled after frame 2 is reported in frame 3 alone; closing after frame 5 lets frame 6
// run, giving six entries.
TEST(WindowPlugin, ResizedOnlyInTheFirstFrameThatSeesTheNewSize) {
  Fixture f({}, [](int frame, rl::HeadlessBackend& b) {
    if (frame == 2) b.Resize(800, 600);
    if (frame == 5) b.CloseButton();
  });
  f.app.Run();
  std::vector<bool> want = {false, false, true, false, false, false};
  EXPECT_EQ(f.seen->resized, want);
}

// Smaller opens at 1024×600 whatever size is asked, so the first frame must already report
// Resized.
TEST(WindowPlugin, OpeningAtAnotherSizeCountsAsAResize) {
  struct Smaller : rl::HeadlessBackend {
    korrin::Status Open(int, int, const std::string& t, unsigned int fl) override {
      return HeadlessBackend::Open(1024, 600, t, fl);
    }
  };
  auto backend = std::make_shared<Smaller>();
  Fixture f({}, [](int frame, rl::HeadlessBackend& b) {
    if (frame == 2) b.CloseButton();
  });
  // The fixture's constructor installed its own backend; replacing it here, before Run, makes
  // Smaller the one opened.
  f.backend = backend;
  rl::UseBackend(backend);
  // Its poll closes at once, so only the first frame's value is checked.
  backend->onPoll = [](rl::HeadlessBackend& b) { b.CloseButton(); };
  f.app.Run();
  ASSERT_FALSE(f.seen->resized.empty());
  EXPECT_TRUE(f.seen->resized[0]);
}

TEST(WindowPlugin, AStopInAFrameStillCleansUpAndClosesTheWindow) {
  Fixture f({}, [](int, rl::HeadlessBackend&) {});
  // korrin::Fatal throws korrin::Stop out of Run; the test checks that cleanup and the window
  // close still happen.
  f.app.AddSystems(korrin::Update, korrin::Fn0([] { korrin::Fatal("game: broken"); }).Named("test.stop"));
  try {
    f.app.Run();
    FAIL() << "no stop";
  } catch (const korrin::Stop& s) {
    EXPECT_STREQ(s.what(), "game: broken");
  }
  EXPECT_TRUE(f.seen->windowAtCleanup);
  EXPECT_FALSE(rl::IsWindowReady());
  EXPECT_FALSE(f.backend->opened);
}

TEST(WindowPlugin, NoDisplayStopsWithTheWindowMessage) {
  struct NoDisplay : rl::HeadlessBackend {
    korrin::Status Open(int, int, const std::string&, unsigned int) override {
      return korrin::Fail(korrin::Error("no display (X11: The DISPLAY environment variable is missing)"));
    }
  };
  Fixture f({}, [](int, rl::HeadlessBackend&) {});
  // Installed after the fixture, so Run's Open fails before any frame runs.
  rl::UseBackend(std::make_shared<NoDisplay>());
  try {
    f.app.Run();
    FAIL() << "no stop";
  } catch (const korrin::Stop& s) {
    // rfind with position 0 checks only that the message starts with the window prefix, followed
    // by the backend's error.
    EXPECT_EQ(std::string(s.what()).rfind("window: cannot open a window: no display", 0), 0u) << s.what();
  }
  EXPECT_FALSE(f.seen->windowAtCleanup);
  // Cleanup still runs after the failed open, but with no window ready and no frame in the trace.
  EXPECT_EQ(f.seen->trace, std::vector<std::string>{"cleanup"});
}

}  // namespace
