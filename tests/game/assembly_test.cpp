// The whole assembly on the headless window backend (no display, GL calls do nothing): the window
// the game asks for, the exit policy (Escape keeps the game running, the close button and the
// title's Quit end it), the title page at start and Play, the world set-up of the first frame and
// the player standing at the arrival point. The generated
// asset folder is linked in beside this test; models are read without being uploaded and textures stand
// empty, as there is no GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "character/entity.h"
#include "game/camera.h"
#include "game/env/sky.h"
#include "game/game.h"
#include "game/paper/menu.h"
#include "game/setup.h"
#include "korrin/asset/asset.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/assets.h"
#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"

namespace {

struct Seen {
  int frame = 0;
  int exitRequestedAt = 0;
  int closedAt = 0;      // the frame whose end pressed the close button
  double simulated = 0;  // seconds of fixed steps taken
  int players = 0;
  int cameras = 0;
  rl::Vector3 feet{};
  bool grounded = false;
  game::screen atStart = game::screen::none;      // the top page in the first frame
  game::screen afterEscape = game::screen::none;  // the top page once Escape was let go
  game::screen atEnd = game::screen::none;        // the top page in the last frame
  bool pausedOnTitle = false;                     // physics was paused under the title
  bool pausedInPlay = true;                       // physics was paused in the last frame
};

// Runs the game on the headless backend, pressing each key of `keys` for two frames from its frame
// on; the close button is pressed once `closeAfter` seconds have been simulated after frame 120
// (never when negative).
std::shared_ptr<Seen> runGame(std::vector<std::pair<int, int>> keys, double closeAfter,
                              std::shared_ptr<rl::HeadlessBackend> backend) {
  rl::UseBackend(backend);
  auto seen = std::make_shared<Seen>();
  backend->onPoll = [seen, keys, closeAfter](rl::HeadlessBackend& b) {
    for (auto [frame, key] : keys) {
      if (seen->frame == frame) b.KeyDown(key);
      if (seen->frame == frame + 2) b.KeyUp(key);
    }
    // The frame clock is the real one: wait for simulated time before closing.
    if (closeAfter >= 0 && seen->frame >= 120 && seen->simulated >= closeAfter && seen->closedAt == 0) {
      seen->closedAt = seen->frame + 1;
      b.CloseButton();
    }
    // A run that never ends fails instead of hanging.
    if (seen->frame > 20000) b.CloseButton();
  };
  auto app = game::build(game::newMenu());
  korrin::asset::RegisterLoader<korrin::render::Model>(
      *app, [](const std::string& path) -> korrin::Result<korrin::render::Model> {
        auto d = rl::LoadModelData(path);
        if (!d) return korrin::Fail(d.error());
        return korrin::render::Model{std::move(d->model), {}};
      });
  korrin::asset::RegisterLoader<korrin::render::Texture>(
      *app, [](const std::string&) -> korrin::Result<korrin::render::Texture> {
        return korrin::render::Texture{};
      });
  app->AddSystems(
      korrin::Last,
      korrin::Fn6([seen](
                      korrin::Res<korrin::AppExit>* exit, korrin::Res<game::menu>* m,
                      korrin::Res<korrin::physics::Settings>* physics,
                      korrin::Query2Where<korrin::transform::Transform, korrin::physics::CharacterController,
                                          korrin::With<character::Player>>* players,
                      korrin::Query1Where<korrin::render::Camera3d>* cameras,
                      korrin::Res<korrin::FixedTime>* fixed) {
        ++seen->frame;
        const game::screen top = m->Get()->screen();
        const bool paused = physics->Get()->Paused;
        if (seen->frame == 1) seen->atStart = top;
        if (seen->frame == 8) seen->afterEscape = top;
        if (top == game::screen::titleScreen && paused) seen->pausedOnTitle = true;
        seen->atEnd = top;
        seen->pausedInPlay = paused;
        seen->simulated = std::chrono::duration<double>(fixed->Get()->elapsed).count();
        if (exit->Get()->Requested && seen->exitRequestedAt == 0) seen->exitRequestedAt = seen->frame;
        seen->players = int(players->Count());
        seen->cameras = int(cameras->Count());
        players->Each(
            [&](korrin::Entity, korrin::transform::Transform* tr, korrin::physics::CharacterController* cc) {
              seen->feet = tr->Translation - rl::Vector3{0, cc->Height / 2, 0};
              seen->grounded = cc->Grounded;
            });
      }).Named("test.watch"));
  app->Run();
  rl::UseBackend(nullptr);
  return seen;
}

TEST(Assembly, TheTitleOpensEscapeKeepsItPlayStartsThePlayerStandsAndTheCloseButtonEnds) {
  auto backend = std::make_shared<rl::HeadlessBackend>();
  auto seen = runGame({{3, rl::KEY_ESCAPE}, {10, rl::KEY_ENTER}}, 1, backend);

  EXPECT_EQ(backend->title, "Velmora");
  EXPECT_EQ(backend->width, 1280);
  EXPECT_EQ(backend->height, 720);
  EXPECT_EQ(backend->flags, unsigned(rl::FLAG_WINDOW_RESIZABLE | rl::FLAG_WINDOW_HIGHDPI |
                                     rl::FLAG_VSYNC_HINT | rl::FLAG_MSAA_4X_HINT));
  // The title is up from the first frame, with physics paused; Escape there does nothing; Enter
  // presses Play and play resumes physics. The close button is seen by the next frame.
  EXPECT_EQ(seen->atStart, game::screen::titleScreen);
  EXPECT_EQ(seen->afterEscape, game::screen::titleScreen);
  EXPECT_TRUE(seen->pausedOnTitle);
  EXPECT_EQ(seen->atEnd, game::screen::none);
  EXPECT_FALSE(seen->pausedInPlay);
  EXPECT_GT(seen->closedAt, 120) << seen->simulated;
  EXPECT_EQ(seen->exitRequestedAt, seen->closedAt + 1);
  EXPECT_EQ(seen->players, 1);
  EXPECT_EQ(seen->cameras, 1);
  EXPECT_LT(rl::Vector3Distance(seen->feet, game::arrival), 0.5f);
  EXPECT_TRUE(seen->grounded);
}

TEST(Assembly, UpThenEnterOnTheTitleQuits) {
  auto backend = std::make_shared<rl::HeadlessBackend>();
  auto seen = runGame({{3, rl::KEY_UP}, {8, rl::KEY_ENTER}}, -1, backend);
  // Up wraps the focus to "Quit"; Enter asks the run to end in the frame it is first seen, the
  // poll after frame 8.
  EXPECT_EQ(seen->exitRequestedAt, 10);
  EXPECT_EQ(seen->atEnd, game::screen::titleScreen);
  EXPECT_EQ(seen->closedAt, 0);
}

TEST(Assembly, ShellResourcesWinOverThePluginsDefaults) {
  auto app = game::build(game::newMenu());
  const auto* ambient = app->World.Resource<korrin::render::AmbientLight>();
  ASSERT_NE(ambient, nullptr);
  EXPECT_FLOAT_EQ(ambient->Brightness, 0.26f);
  EXPECT_EQ(app->World.Resource<korrin::render::ClearColor>()->Color.r, 250);
  EXPECT_EQ(app->World.Resource<korrin::render::Shadows>()->Size, 4096);
  const auto* o = app->World.Resource<game::orbit>();
  ASSERT_NE(o, nullptr);
  EXPECT_FLOAT_EQ(o->pitch, 0.2617994f);
  EXPECT_EQ(o->yaw, 0);
  // The layers under the shell see the title from the first frame, before the menu's first input
  // (the residents must not take bodies behind the title for a frame).
  const auto* shown = app->World.Resource<game::pagesShown>();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->open());
  EXPECT_EQ(shown->top, game::screen::titleScreen);
}

// The nearer planets are drawn at ten times their size 19,300 m away, so up to about 930 m across:
// a haze ending inside one gives its middle the full haze colour and its rims, beyond the end, none
// (a pink hole in a dark disc at dusk). Every planet, at every point of its orbit, lies wholly
// beyond the haze's end (the dome and the sun are unlit and take no haze formula).
TEST(Lighting, TheHazeEndsInFrontOfEveryPlanet) {
  const float end = game::lighting().FogEnd;
  const rl::Vector3 sun{-0.99f, 0.05f, -0.13f};  // dusk
  for (const game::exoplanet& n : game::neighbours()) {
    const double synodic = 1 / std::abs(1 / n.p - 1 / game::theRed().p);
    float nearest = game::planetDistance;
    for (int k = 0; k < 20000; ++k) {
      const auto [dir, size] = game::neighbourAt(n, synodic * k / 20000, sun);
      nearest = std::min(nearest, game::planetDistance - float(std::tan(size)) * game::planetDistance);
    }
    EXPECT_GT(nearest, end) << "planet " << n.name;
  }
}

}  // namespace
