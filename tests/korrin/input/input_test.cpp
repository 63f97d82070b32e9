// The input plugin's sampling, driven through the headless window backend (no display).
#include "korrin/input/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korrin/window/window.h"

namespace {

using korrin::input::ButtonInput;
using korrin::input::Key;
using korrin::input::MouseButton;

// What the key state showed in Update, per frame.
struct KeyFrame {
  // The three states of one key as Update saw them in one frame. operator== below compares them
  // field by field.
  bool pressed, justPressed, justReleased;
};

// An app with the window, input and a stand-in for the render plugin's frame end; `script` delivers
// events between frames (after frame n); `look` runs in Update of every frame.
struct Fixture {
  // Installed as the global backend by the constructor and removed by the destructor, so only one
  // Fixture may exist at a time. The case loops below keep to this by building one per iteration.
  std::shared_ptr<rl::HeadlessBackend> backend = std::make_shared<rl::HeadlessBackend>();
  korrin::App app;
  // Counts Updates run so far. The look system raises it before recording, so the `n` a script
  // receives is the number of frames already recorded.
  int frame = 0;

  // Each poll runs the script with the current frame count, then presses the window's close button
  // once `frames` Updates have run. Callers pass want.size() - 1 and expect want.size()
  // recordings, so one more Update runs after the close is signalled.
  Fixture(std::function<void(int, rl::HeadlessBackend&)> script, int frames) {
    rl::UseBackend(backend);
    backend->onPoll = [this, script, frames](rl::HeadlessBackend& b) {
      script(frame, b);
      if (frame >= frames) b.CloseButton();
    };
    korrin::window::Plugin window;
    window.Config.TargetFPS = -1;
    app.AddPlugins(window, korrin::input::Plugin{});
    app.AddSystems(korrin::Last, korrin::Fn0([] {
                                   rl::BeginDrawing();
                                   rl::EndDrawing();
                                 }).Named("test.frame"));
  }
  // Clears the global backend so a later test does not keep driving this fixture's backend.
  ~Fixture() { rl::UseBackend(nullptr); }

  template <typename T>
  T* Get() {
    // Looks the resource up by its id and casts it to T.
    return static_cast<T*>(app.World.Resource(app.World.ResourceIdOf<T>()));
  }

  // Runs the app, recording key k's state as Update saw it in each frame.
  std::vector<KeyFrame> RunWatching(Key k) {
    std::vector<KeyFrame> seen;
    // Captures `seen` by reference, which is fine because Run only returns once the close button
    // has ended the app.
    app.AddSystems(korrin::Update, korrin::Fn1([this, k, &seen](korrin::Res<ButtonInput<Key>>* keys) {
                                     ++frame;
                                     const auto* s = keys->Get();
                                     seen.push_back({s->Pressed(k), s->JustPressed(k), s->JustReleased(k)});
                                   }).Named("test.look"));
    app.Run();
    return seen;
  }
};

// Needed so EXPECT_EQ can compare vectors of KeyFrame. PrintTo prints the flags as digits, e.g.
// "{110}" for pressed and just pressed.
bool operator==(const KeyFrame& a, const KeyFrame& b) {
  return a.pressed == b.pressed && a.justPressed == b.justPressed && a.justReleased == b.justReleased;
}

void PrintTo(const KeyFrame& f, std::ostream* os) {
  *os << "{" << f.pressed << f.justPressed << f.justReleased << "}";
}

// Exercises ButtonInput directly, without sampling: held versus just pressed, Clear, releases, and
// the Any queries.
TEST(ButtonInput, PressReleaseClearAndAny) {
  auto b = korrin::input::NewButtonInput<Key>();
  b.Press(rl::KEY_A);
  b.Press(rl::KEY_A);  // held: nothing new
  EXPECT_TRUE(b.Pressed(rl::KEY_A));
  EXPECT_TRUE(b.JustPressed(rl::KEY_A));
  b.Clear();
  EXPECT_TRUE(b.Pressed(rl::KEY_A));  // Clear keeps held buttons
  EXPECT_FALSE(b.JustPressed(rl::KEY_A));
  // The key is still held after Clear, so pressing it again is not a new press.
  b.Press(rl::KEY_A);
  EXPECT_FALSE(b.JustPressed(rl::KEY_A));
  b.Release(rl::KEY_B);  // not held: nothing
  EXPECT_TRUE(b.justReleased.empty());
  b.Release(rl::KEY_A);
  EXPECT_TRUE(b.JustReleased(rl::KEY_A));
  // Empty key lists are never pressed.
  EXPECT_FALSE(b.AnyPressed({}));
  EXPECT_FALSE(b.AnyJustPressed({}));
  b.Press(rl::KEY_C);
  EXPECT_TRUE(b.AnyPressed({rl::KEY_B, rl::KEY_C}));
  EXPECT_TRUE(b.AnyJustPressed({rl::KEY_C}));
  // However often a frame pressed a key, nothing of it is pressed in the next.
  b.PressAgain(rl::KEY_E, 0);
  b.PressAgain(rl::KEY_E, 0);
  b.Clear();
  // Clear resets the per-frame press count and the press places as well as just-pressed.
  EXPECT_EQ(b.Presses(rl::KEY_E), 0);
  EXPECT_FALSE(b.JustPressed(rl::KEY_E));
  EXPECT_TRUE(b.pressPlaces.empty());
}

TEST(InputSampling, KeyEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(int, rl::HeadlessBackend&)> script;  // events after frame n
    std::vector<KeyFrame> want;                             // frames 1..
  };
  const Key k = rl::KEY_A;
  const Case cases[] = {
      {"tap between two samplings: pressed one frame, released the next",
       [k](int n, rl::HeadlessBackend& b) {
         // The key is already up when frame 2 samples, yet the press is still reported, and the
         // release follows in frame 3. A tap between samplings is never lost.
         if (n == 1) {
           b.KeyDown(k);
           b.KeyUp(k);
         }
       },
       {{false, false, false}, {true, true, false}, {false, false, true}, {false, false, false}}},
      {"held key: just pressed only in the first frame",
       [k](int n, rl::HeadlessBackend& b) {
         if (n == 1) b.KeyDown(k);
         if (n == 3) b.KeyUp(k);
       },
       {{false, false, false}, {true, true, false}, {true, false, false}, {false, false, true}}},
      {"released and pressed again between samplings: stays held, pressed again",
       [k](int n, rl::HeadlessBackend& b) {
         if (n == 1) b.KeyDown(k);
         // Up then down within one poll keeps the key held and counts as a fresh press, with no
         // just-released.
         if (n == 2) {
           b.KeyUp(k);
           b.KeyDown(k);
         }
       },
       {{false, false, false}, {true, true, false}, {true, true, false}, {true, false, false}}},
      {"two taps between two samplings: both pressed in one frame, released the next",
       [k](int n, rl::HeadlessBackend& b) {
         // Two taps in one poll still give one frame pressed and one just-released. This case
         // expects five recordings, so it runs one frame longer.
         if (n == 1) {
           b.KeyDown(k);
           b.KeyUp(k);
           b.KeyDown(k);
           b.KeyUp(k);
         }
       },
       {{false, false, false},
        {true, true, false},
        {false, false, true},
        {false, false, false},
        {false, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.script, static_cast<int>(c.want.size()) - 1);
    EXPECT_EQ(f.RunWatching(k), c.want);
  }
}

// Input made within one slow frame, as a player counts it: every press reaches the frames that read
// it in the order made, one key as often as it was pressed, each with the modifiers of its own key
// event, and a held key's press is never dropped.
TEST(InputSampling, EveryPressOfASlowFrameIsReadInOrderWithItsOwnModifiers) {
  // The optional typed character arrives between key down and key up.
  auto tap = [](rl::HeadlessBackend& b, int key, char typed = 0) {
    b.KeyDown(key);
    if (typed != 0) b.Char(static_cast<unsigned>(typed));
    b.KeyUp(key);
  };
  // Letters print as one capital, the listed keys by short name, and anything else by its numeric
  // code.
  auto name = [](int k) -> std::string {
    if (k >= rl::KEY_A && k <= rl::KEY_Z) return std::string(1, char('A' + (k - rl::KEY_A)));
    switch (k) {
      case rl::KEY_DOWN:
        return "Down";
      case rl::KEY_ENTER:
        return "Enter";
      case rl::KEY_SPACE:
        return "Space";
      case rl::KEY_BACKSPACE:
        return "Bksp";
      case rl::KEY_LEFT_CONTROL:
        return "Ctrl";
      default:
        return std::to_string(k);
    }
  };
  // What the game reads in a frame: its presses in order with the characters typed among them
  // ("ctrl+" where Control was held at that key event), the keys down at its end, the wheel.
  auto look = [&name](const ButtonInput<Key>& keys, const korrin::input::Mouse& mouse) {
    // Character buckets: chars[0] holds characters typed before the first press, and chars[i + 1]
    // those typed after press i.
    std::vector<std::string> chars(keys.pressOrder.size() + 1);
    for (int c = rl::GetCharPressed(); c != 0; c = rl::GetCharPressed()) {
      // A place beyond the last press is clamped into the final bucket so it cannot index past
      // `chars`.
      const auto place =
          std::min(static_cast<std::size_t>(rl::GetCharPressedPlace()), keys.pressOrder.size());
      chars[place] += (rl::GetCharPressedModifiers() & rl::KEY_MOD_CONTROL ? " ctrl+'" : " '") +
                      std::string(1, char(c)) + "'";
    }
    std::string s = chars[0];
    for (std::size_t i = 0; i < keys.pressOrder.size(); ++i) {
      // The size check guards against pressModifiers being shorter than pressOrder.
      const bool ctrl = i < keys.pressModifiers.size() && (keys.pressModifiers[i] & rl::KEY_MOD_CONTROL);
      s += (ctrl ? " ctrl+" : " ") + name(keys.pressOrder[i]) + chars[i + 1];
    }
    for (int k : {rl::KEY_W, rl::KEY_BACKSPACE, rl::KEY_L, rl::KEY_LEFT_CONTROL})
      if (rl::IsKeyDown(k)) s += " held " + name(k);
    if (mouse.Wheel != 0) s += " wheel " + std::to_string(int(mouse.Wheel));
    // Every piece starts with a space, so the leading one is dropped. A quiet frame stays "".
    return s.empty() ? s : s.substr(1);
  };
  struct Case {
    const char* name;
    std::function<void(int, rl::HeadlessBackend&)> script;  // events after frame n
    std::vector<std::string> want;                          // frames 1..
  };
  const Case cases[] = {
      {"six Downs then Enter: all seven in the next frame",
       [&tap](int n, rl::HeadlessBackend& b) {
         if (n != 1) return;
         for (int i = 0; i < 6; ++i) tap(b, rl::KEY_DOWN);
         tap(b, rl::KEY_ENTER);
       },
       {"", "Down Down Down Down Down Down Enter", ""}},
      {"E, E, W pressed and held, Space five times: W walks from the first frame",
       [&tap](int n, rl::HeadlessBackend& b) {
         if (n != 1) return;
         tap(b, rl::KEY_E, 'e');
         tap(b, rl::KEY_E, 'e');
         b.KeyDown(rl::KEY_W);
         b.Char('w');
         for (int i = 0; i < 5; ++i) tap(b, rl::KEY_SPACE, ' ');
       },
       {"", "E 'e' E 'e' W 'w' Space ' ' Space ' ' Space ' ' Space ' ' Space ' ' held W", "held W"}},
      {"Backspace held over a frame's end, let go and pressed again: pressed again",
       [](int n, rl::HeadlessBackend& b) {
         if (n == 1) b.KeyDown(rl::KEY_BACKSPACE);
         if (n == 2) {
           b.KeyUp(rl::KEY_BACKSPACE);
           b.KeyDown(rl::KEY_BACKSPACE);
         }
       },
       {"", "Bksp held Bksp", "Bksp held Bksp"}},
      {"a doubled l across a frame's end, then x and Backspace: presses and characters agree",
       [&tap](int n, rl::HeadlessBackend& b) {
         if (n == 1) {
           b.KeyDown(rl::KEY_L);
           b.Char('l');
         }
         if (n == 2) {
           b.KeyUp(rl::KEY_L);
           b.KeyDown(rl::KEY_L);
           b.Char('l');
           tap(b, rl::KEY_X, 'x');
           tap(b, rl::KEY_BACKSPACE);
         }
         if (n == 3) b.KeyUp(rl::KEY_L);
       },
       {"", "L 'l' held L", "L 'l' X 'x' Bksp held L", ""}},
      {"\"abc\" then Ctrl+V: the letters typed without Control, V with it",
       [&tap](int n, rl::HeadlessBackend& b) {
         if (n != 1) return;
         tap(b, rl::KEY_A, 'a');
         tap(b, rl::KEY_B, 'b');
         tap(b, rl::KEY_C, 'c');
         b.KeyDown(rl::KEY_LEFT_CONTROL);
         tap(b, rl::KEY_V);
         b.KeyUp(rl::KEY_LEFT_CONTROL);
       },
       {"", "A 'a' B 'b' C 'c' Ctrl ctrl+V", ""}},
      {"Ctrl pressed the frame before, let go in V's frame: V keeps it",
       [&tap](int n, rl::HeadlessBackend& b) {
         if (n == 1) b.KeyDown(rl::KEY_LEFT_CONTROL);
         if (n == 2) {
           tap(b, rl::KEY_V);
           b.KeyUp(rl::KEY_LEFT_CONTROL);
         }
       },
       {"", "Ctrl held Ctrl", "ctrl+V"}},
      {"a click, a move, 1000 wheel ticks, then 20 letters: all after the click wait a frame, the ticks "
       "as one turn, no letter lost",
       [&tap](int n, rl::HeadlessBackend& b) {
         if (n != 1) return;
         b.MouseDown(rl::MOUSE_BUTTON_LEFT);
         b.MouseUp(rl::MOUSE_BUTTON_LEFT);
         b.MouseMove({50, 50});  // after a click: waits for the next frame, with all behind it
         for (int i = 0; i < 1000; ++i) b.Wheel({0, 1});
         for (int i = 0; i < 20; ++i) tap(b, rl::KEY_A + i);
       },
       {"", "", "A B C D E F G H I J K L M N O P Q R S T wheel 1000", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sized the same way as in KeyEdgeCases: one recording more than `frames`.
    Fixture f(c.script, static_cast<int>(c.want.size()) - 1);
    std::vector<std::string> seen;
    f.app.AddSystems(korrin::Update, korrin::Fn2([&](korrin::Res<ButtonInput<Key>>* keys,
                                                     korrin::Res<korrin::input::Mouse>* m) {
                                       // Raised before recording so the script's `n` matches the
                                       // frames already seen.
                                       ++f.frame;
                                       seen.push_back(look(*keys->Get(), *m->Get()));
                                     }).Named("test.look"));
    f.app.Run();
    EXPECT_EQ(seen, c.want);
  }
}

// W goes down after frame 1 while sampling is manual. Sampling resumes in frame 3, so frame 4 sees
// W held but never pressed. After the release after frame 4 and a fresh press after frame 5, frame
// 6 reports pressed and just pressed, and frame 7 held only.
TEST(InputSampling, KeyWentDownWhileManualIsNotPressedUntilPressedAgain) {
  const Key k = rl::KEY_W;
  Fixture f(
      [k](int n, rl::HeadlessBackend& b) {
        if (n == 1) b.KeyDown(k);  // while sampling is off
        if (n == 4) b.KeyUp(k);
        if (n == 5) b.KeyDown(k);
      },
      6);
  // Starts the app with sampling in manual mode.
  f.app.InsertResource(korrin::input::Settings{true});
  // Sampling comes back on in frame 3's Update (this system runs before the one that counts), so
  // frame 4 samples with W held but never seen pressed.
  f.app.AddSystems(korrin::Update, korrin::Fn1([&f](korrin::Res<korrin::input::Settings>* s) {
                                     if (f.frame == 2) s->Get()->Manual = false;
                                   }).Named("test.resume"));
  std::vector<KeyFrame> want = {{false, false, false}, {false, false, false}, {false, false, false},
                                {false, false, false}, {false, false, false}, {true, true, false},
                                {true, false, false}};
  EXPECT_EQ(f.RunWatching(k), want);
}

// Sampling runs until frame 2's Update switches to manual. The move to (10, 20) after frame 1 is
// seen in frame 2. The move to (50, 60) after frame 2 never arrives, so frames 3 and 4 keep x =
// 10.
TEST(InputSampling, ManualModeStillClearsAndFreezesThePointer) {
  Fixture f(
      [](int n, rl::HeadlessBackend& b) {
        if (n == 1) b.MouseMove({10, 20});
        if (n == 2) {
          b.MouseMove({50, 60});
          b.KeyDown(rl::KEY_B);
        }
      },
      3);
  f.app.InsertResource(korrin::input::Settings{false});
  std::vector<rl::Vector2> positions;
  std::vector<bool> manualJust;
  f.app.AddSystems(korrin::Update,
                   korrin::Fn3([&](korrin::Res<korrin::input::Mouse>* m, korrin::Res<ButtonInput<Key>>* keys,
                                   korrin::Res<korrin::input::Settings>* s) {
                     ++f.frame;
                     positions.push_back(m->Get()->Position);
                     manualJust.push_back(keys->Get()->JustPressed(rl::KEY_M));
                     if (f.frame == 2) {
                       // From here on code drives the states.
                       s->Get()->Manual = true;
                       // Pressed after this frame's record was taken, so the press could first
                       // show in frame 3.
                       keys->Get()->Press(rl::KEY_M);
                     }
                   }).Named("test.manual"));
  f.app.Run();
  ASSERT_EQ(positions.size(), 4u);
  EXPECT_EQ(positions[1].x, 10);
  EXPECT_EQ(positions[2].x, 10);  // manual: the pointer keeps its last values
  EXPECT_EQ(positions[3].x, 10);
  // A press made by code is cleared from just-pressed by the next PreUpdate, manual or not.
  std::vector<bool> want = {false, false, false, false};
  EXPECT_EQ(manualJust, want);
  EXPECT_FALSE(f.Get<ButtonInput<Key>>()->Pressed(rl::KEY_B));  // not sampled while manual
  // Clear keeps held buttons, so the code's press of M stays held.
  EXPECT_TRUE(f.Get<ButtonInput<Key>>()->Pressed(rl::KEY_M));
}

// Both clicks come in one poll, but they are just-pressed in two different Updates, each reporting
// the pointer position where that press was made.
TEST(InputSampling, TwoClicksInOneFrameArePressedWhereTheyWereMade) {
  // Pressed at (40, 30), the pointer moves on to (600, 420) before the release, and a second
  // click there: all between two frames.
  Fixture f(
      [](int n, rl::HeadlessBackend& b) {
        if (n != 1) return;
        b.MouseMove({40, 30});
        b.MouseDown(rl::MOUSE_BUTTON_LEFT);
        b.MouseMove({600, 420});
        b.MouseUp(rl::MOUSE_BUTTON_LEFT);
        b.MouseDown(rl::MOUSE_BUTTON_LEFT);
        b.MouseUp(rl::MOUSE_BUTTON_LEFT);
      },
      6);
  std::vector<rl::Vector2> pressedAt;
  int frames = 0;
  f.app.AddSystems(korrin::Update, korrin::Fn2([&](korrin::Res<ButtonInput<MouseButton>>* bs,
                                                   korrin::Res<korrin::input::Mouse>* m) {
                                     // Drives the script's frame count, which RunWatching's look
                                     // system would otherwise raise.
                                     f.frame = ++frames;
                                     if (bs->Get()->JustPressed(rl::MOUSE_BUTTON_LEFT))
                                       pressedAt.push_back(m->Get()->Position);
                                   }).Named("test.clicks"));
  f.app.Run();
  ASSERT_EQ(pressedAt.size(), 2u);
  EXPECT_EQ(pressedAt[0].x, 40);
  EXPECT_EQ(pressedAt[0].y, 30);
  EXPECT_EQ(pressedAt[1].x, 600);
  EXPECT_EQ(pressedAt[1].y, 420);
}

// Frame 2 sees three presses in order, just pressed and just released, with the button up at the
// end. Frame 3 sees two presses and the button held at the end, with no just-released. Frame 4
// sees only the hold.
TEST(InputSampling, EveryClickOfASlowFrameAtOnePlaceIsPressed) {
  // Three whole clicks between two frames, then a click and a press held between the next two: each
  // press joins the frame's press order, and the button is held as it is at the frame's end.
  Fixture f(
      [](int n, rl::HeadlessBackend& b) {
        if (n == 1) {
          b.MouseMove({40, 30});
          for (int i = 0; i < 3; ++i) {
            b.MouseDown(rl::MOUSE_BUTTON_LEFT);
            b.MouseUp(rl::MOUSE_BUTTON_LEFT);
          }
        }
        if (n == 2) {
          b.MouseDown(rl::MOUSE_BUTTON_LEFT);
          b.MouseUp(rl::MOUSE_BUTTON_LEFT);
          b.MouseDown(rl::MOUSE_BUTTON_LEFT);
        }
      },
      3);
  std::vector<std::string> seen;
  int frames = 0;
  f.app.AddSystems(korrin::Update,
                   korrin::Fn1([&](korrin::Res<ButtonInput<MouseButton>>* bs) {
                     f.frame = ++frames;
                     const ButtonInput<MouseButton>& b = *bs->Get();
                     seen.push_back(std::to_string(std::count(b.pressOrder.begin(), b.pressOrder.end(),
                                                              rl::MOUSE_BUTTON_LEFT)) +
                                    (b.JustPressed(rl::MOUSE_BUTTON_LEFT) ? " just pressed" : "") +
                                    (b.JustReleased(rl::MOUSE_BUTTON_LEFT) ? " just released" : "") +
                                    (b.Pressed(rl::MOUSE_BUTTON_LEFT) ? " held" : ""));
                   }).Named("test.clicks"));
  f.app.Run();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"0", "3 just pressed just released", "2 just pressed held", "0 held"}));
}

// BACK goes down and stays down, so it is just-pressed only in frame 2. The move from (100, 100)
// to (103, 96) gives frame 3 a delta of (3, -4), and frame 4 a delta of 0. The wheel is per frame:
// -2 in frame 2 and 0 afterwards.
TEST(InputSampling, MouseButtonsArePolledAtOnceAndPointerMovesAreDeltas) {
  Fixture f(
      [](int n, rl::HeadlessBackend& b) {
        if (n == 1) {
          b.MouseMove({100, 100});
          b.MouseDown(rl::MOUSE_BUTTON_BACK);
          b.Wheel({0, -2});
        }
        if (n == 2) b.MouseMove({103, 96});
      },
      3);
  std::vector<bool> back;
  std::vector<rl::Vector2> delta;
  std::vector<float> wheel;
  f.app.AddSystems(korrin::Update, korrin::Fn2([&](korrin::Res<ButtonInput<MouseButton>>* bs,
                                                   korrin::Res<korrin::input::Mouse>* m) {
                                     back.push_back(bs->Get()->JustPressed(rl::MOUSE_BUTTON_BACK));
                                     delta.push_back(m->Get()->Delta);
                                     wheel.push_back(m->Get()->Wheel);
                                   }).Named("test.mouse"));
  int frames = 0;
  // A separate system advances the frame count here because test.mouse does not touch it.
  f.app.AddSystems(korrin::Update, korrin::Fn0([&] { f.frame = ++frames; }).Named("test.count"));
  f.app.Run();
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back, (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(delta[2].x, 3);
  EXPECT_EQ(delta[2].y, -4);
  EXPECT_EQ(delta[3].x, 0);
  EXPECT_EQ(wheel[1], -2);
  EXPECT_EQ(wheel[2], 0);
}

}  // namespace
