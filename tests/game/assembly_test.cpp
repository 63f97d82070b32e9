// The whole assembly on the headless window backend (no display, GL calls do nothing): the window
// the game asks for, the exit policy (Escape keeps the game running, the close button ends it),
// the world set-up of the first frame and the player standing at the arrival point. The generated
// asset folder is linked in beside this test; models are read without being uploaded and textures stand
// empty, as there is no GL.
#include <gtest/gtest.h>

#include <memory>

#include "character/entity.h"
#include "game/camera.h"
#include "game/game.h"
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
};

TEST(Assembly, EscapeKeepsPlayingTheCloseButtonEndsTheRunAndThePlayerStandsAtTheArrival) {
  auto backend = std::make_shared<rl::HeadlessBackend>();
  rl::UseBackend(backend);
  auto seen = std::make_shared<Seen>();
  backend->onPoll = [seen](rl::HeadlessBackend& b) {
    if (seen->frame == 3) b.KeyDown(rl::KEY_ESCAPE);
    if (seen->frame == 5) b.KeyUp(rl::KEY_ESCAPE);
    // The frame clock is the real one: wait for a second of simulation before closing.
    if (seen->frame >= 120 && seen->simulated >= 1 && seen->closedAt == 0) {
      seen->closedAt = seen->frame + 1;
      b.CloseButton();
    }
  };
  auto app = game::build();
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
      korrin::Fn4([seen](
                      korrin::Res<korrin::AppExit>* exit,
                      korrin::Query2Where<korrin::transform::Transform, korrin::physics::CharacterController,
                                          korrin::With<character::Player>>* players,
                      korrin::Query1Where<korrin::render::Camera3d>* cameras,
                      korrin::Res<korrin::FixedTime>* fixed) {
        ++seen->frame;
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

  EXPECT_EQ(backend->title, "Velmora");
  EXPECT_EQ(backend->width, 1280);
  EXPECT_EQ(backend->height, 720);
  EXPECT_EQ(backend->flags, unsigned(rl::FLAG_WINDOW_RESIZABLE | rl::FLAG_WINDOW_HIGHDPI |
                                     rl::FLAG_VSYNC_HINT | rl::FLAG_MSAA_4X_HINT));
  // Escape, pressed in frame 4, did nothing; the close button is seen by the next frame.
  EXPECT_GT(seen->closedAt, 120);
  EXPECT_EQ(seen->exitRequestedAt, seen->closedAt + 1);
  EXPECT_EQ(seen->players, 1);
  EXPECT_EQ(seen->cameras, 1);
  EXPECT_LT(rl::Vector3Distance(seen->feet, game::arrival), 0.5f);
  EXPECT_TRUE(seen->grounded);
}

TEST(Assembly, ShellResourcesWinOverThePluginsDefaults) {
  auto app = game::build();
  const auto* ambient = app->World.Resource<korrin::render::AmbientLight>();
  ASSERT_NE(ambient, nullptr);
  EXPECT_FLOAT_EQ(ambient->Brightness, 0.26f);
  EXPECT_EQ(app->World.Resource<korrin::render::ClearColor>()->Color.r, 250);
  EXPECT_EQ(app->World.Resource<korrin::render::Shadows>()->Size, 4096);
  const auto* o = app->World.Resource<game::orbit>();
  ASSERT_NE(o, nullptr);
  EXPECT_FLOAT_EQ(o->pitch, 0.2617994f);
  EXPECT_EQ(o->yaw, 0);
}

}  // namespace
