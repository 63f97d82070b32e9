// Character controllers of the physics plugin: creation with defaults, rebuilds, moving with
// gravity and ground, every-n-th-step updates, pausing, teleports, removal and resizing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korrin/internal/krn/world.h"
#include "korrin/physics/hooks.h"
#include "korrin/physics/physics.h"
#include "tests/korrin/physics/sim.h"

using korrin::App;
using korrin::Entity;
using korrin::transform::FromXYZ;
using korrin::transform::Transform;
using namespace korrin::physics;

namespace {

// One physics step of 1/60 s, used to predict per-step gravity and distance.
constexpr float kDt = 1.0f / 60.0f;

// The shared fixture with flat ground at y = 0.
struct Sim : korrin_test::Sim {
  // Built in the member initializer, so the ground exists before any test body spawns something.
  Entity ground = Ground();
};

TEST(Characters, ZeroAndSmallSizesGetDefaultsAndMinimumsButKeepTheirConfig) {
  struct Case {
    float radius, height, slope;
    float wantRadius, wantHeight;
  } cases[] = {{0, 0, 0, 0.3f, 0.61f}, {0.6f, 1.0f, 0, 0.6f, 1.21f}, {0.3f, 1.8f, 0.5f, 0.3f, 1.8f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.height);
    Sim s;
    Entity e = s.w().SpawnWith(CharacterController{k.radius, k.height, k.slope}, FromXYZ(0, 5, 0));
    s.Step();
    const character& ch = s.w().Get<character>(e);
    EXPECT_EQ(ch.config.radius, k.radius);
    EXPECT_EQ(ch.config.height, k.height);
    EXPECT_EQ(ch.config.maxSlope, k.slope);
    krn::Body* b = s.krn()->Find(ch.body);
    ASSERT_NE(b, nullptr);
    auto* cap = static_cast<btCapsuleShape*>(b->shape->geom.get());
    EXPECT_NEAR(cap->getRadius(), k.wantRadius, 1e-5f);
    // The capsule's total height is twice the sum of its half-height and radius.
    EXPECT_NEAR(2 * (cap->getHalfHeight() + cap->getRadius()), k.wantHeight, 1e-5f);
    // The entities map leads from the inner body id back to the owning entity.
    EXPECT_EQ(s.res().entities.at(ch.body), e);
    jolt::BodyID first = ch.body;
    s.Step(2);  // unchanged fields: no rebuild
    EXPECT_EQ(s.Inner(e), first);
  }
}

TEST(Characters, ChangedHeightRebuildsAtTheCurrentTranslationInOneStep) {
  Sim s;
  Entity e = s.Person(0, 0, 0);
  s.Step(5);
  jolt::BodyID old = s.Inner(e);
  // Translation and height are changed in the same frame, and one step must rebuild the body at
  // the new translation.
  s.w().Get<Transform>(e).Translation = {3, 0.62f, 0};
  s.Cc(e).Height = 1.2f;
  s.Step();
  EXPECT_NE(s.Inner(e), old);
  EXPECT_FALSE(s.Exists(old));
  EXPECT_EQ(s.w().Get<character>(e).config.height, 1.2f);
  EXPECT_NEAR(s.At(e).x, 3, 1e-4f);
  EXPECT_NEAR(s.At(e).y, 0.62f, 0.02f);
  // Once rebuilt, the old body id is gone from the entities map.
  EXPECT_EQ(s.res().entities.count(old), 0u);  // forgotten after the collision pass
}

TEST(Characters, WalkOnTheGroundAndJump) {
  Sim s;
  Entity e = s.Person(0, 0, 0);
  s.Step(3);
  ASSERT_TRUE(s.Cc(e).Grounded);
  EXPECT_NEAR(s.Cc(e).GroundNormal.y, 1, 1e-3f);
  s.Cc(e).Walk = {2, 0, 0};
  s.Step(60);
  // 2 m/s for 60 steps of 1/60 s is one second, so x ends near 2.
  EXPECT_NEAR(s.At(e).x, 2, 0.05f);
  EXPECT_NEAR(s.At(e).y, 0.92f, 0.02f);
  EXPECT_NEAR(s.Cc(e).Velocity.x, 2, 1e-3f);
  EXPECT_TRUE(s.Cc(e).Grounded);

  // A jump: a positive Velocity.y makes the step airborne, with gravity added to it.
  s.Cc(e).Walk = {};
  s.Cc(e).Velocity.y = 5;
  s.Step();
  // One step of gravity: 5 − 9.81 / 60 ≈ 4.836.
  EXPECT_NEAR(s.Cc(e).Velocity.y, 5 - 9.81f * kDt, 1e-3f);
  EXPECT_FALSE(s.Cc(e).Grounded);
  s.Step(120);
  // Two more seconds are enough to land again at the same resting height.
  EXPECT_TRUE(s.Cc(e).Grounded);
  EXPECT_NEAR(s.At(e).y, 0.92f, 0.02f);
}

TEST(Characters, ControlledMovesByWalkAloneWhateverTheGravity) {
  Sim s;
  Entity e = s.Person(0, 0, 0);
  s.Step(2);
  float y0 = s.At(e).y;
  s.Cc(e).Controlled = true;
  s.Cc(e).Walk = {0, 2, 0};
  s.Step(30);
  // Controlled characters ignore gravity: 2 m/s upward for 30 steps (0.5 s) raises y by exactly 1.
  EXPECT_NEAR(s.At(e).y, y0 + 1, 1e-3f);
}

TEST(Characters, EveryNthStepMovesWithTheSkippedTime) {
  Sim s;
  CharacterController cc{0.3f, 1.8f, 0, 0.3f};
  // Every = 3 moves the character on one step in three, using the time of all three: 3 m/s × 3 ×
  // kDt = 0.15 per move.
  cc.Every = 3;
  cc.Controlled = true;
  cc.Walk = {3, 0, 0};
  Entity e = s.w().SpawnWith(cc, FromXYZ(0, 2, 0));
  int stepped = 0;
  float lastX = 0;
  for (int i = 0; i < 30; ++i) {
    s.Step();
    float x = s.At(e).x;
    if (s.Cc(e).Stepped) {
      ++stepped;
      // The first move is checked only against itself, because lastX starts at 0; each later move
      // must be 0.15.
      EXPECT_NEAR(x - lastX, (lastX == 0 && stepped == 1 ? x : 3 * 3 * kDt), 1e-3f);
    } else {
      EXPECT_EQ(x, lastX);  // nothing written back in a skipped step
    }
    lastX = x;
  }
  // Thirty steps with Every = 3 give ten moving steps.
  EXPECT_EQ(stepped, 10);
}

TEST(Characters, PausedNeitherMovesNorCountsNorWritesBack) {
  Sim s;
  Entity e = s.Person(0, 3, 0);
  s.Step();
  s.w().Resource<Settings>()->Paused = true;
  rl::Vector3 at = s.At(e);
  // turn is the character's step counter, which must not advance while Settings.Paused is set.
  int turn = s.w().Get<character>(e).turn;
  s.Cc(e).Stepped = false;
  s.Step(10);
  EXPECT_EQ(s.At(e).y, at.y);
  EXPECT_EQ(s.w().Get<character>(e).turn, turn);
  EXPECT_FALSE(s.Cc(e).Stepped);
  s.w().Resource<Settings>()->Paused = false;
  s.Step();
  // Spawned at y = 3 above the ground, the character starts falling once unpaused.
  EXPECT_LT(s.At(e).y, at.y);
}

TEST(Characters, GroundedOnARisingPlatformTakesItsVerticalSpeed) {
  Sim s;
  Entity lift = s.w().SpawnWith(Kinematic, Cuboid(4, 0.2f, 4), FromXYZ(0, 1, 0));
  Entity e = s.Person(0, 1.1f, 0);
  s.Step(3);
  ASSERT_TRUE(s.Cc(e).Grounded);
  s.Cc(e).Walk = {1, 0, 0};
  int handed = 0;
  for (int i = 0; i < 30; ++i) {
    // The lift rises 0.5 × kDt each step, a vertical speed of 0.5 m/s.
    s.w().Get<Transform>(lift).Translation.y += 0.5f * kDt;
    // From the second step on the lift's speed is known as the ground's: a grounded character
    // that is not rising is handed it.
    bool grounded = s.Cc(e).Grounded && s.Cc(e).Velocity.y <= 0 && i > 0;
    s.Step();
    if (!grounded) continue;
    ++handed;
    EXPECT_NEAR(s.Cc(e).Velocity.x, 1, 1e-3f);
    EXPECT_NEAR(s.Cc(e).Velocity.y, 0.5f, 1e-3f);
  }
  EXPECT_GT(handed, 0);
  // It rode up with the lift.
  EXPECT_NEAR(s.At(e).y, s.w().Get<Transform>(lift).Translation.y + 0.1f + 0.92f, 0.05f);
}

TEST(Characters, WritingTheTranslationTeleports) {
  Sim s;
  Entity e = s.Person(0, 0, 0);
  s.Step(2);
  // Writing the Transform directly moves the character to the written spot at once, instead of
  // walking it there.
  s.w().Get<Transform>(e).Translation = {10, 0.92f, -4};
  s.Step();
  EXPECT_NEAR(s.At(e).x, 10, 1e-4f);
  EXPECT_NEAR(s.At(e).z, -4, 1e-4f);
  EXPECT_TRUE(s.Cc(e).Grounded);
}

TEST(Characters, RemovalDeletesTheCharacterAndCollisionsNameTheEntity) {
  Sim s;
  std::vector<CollisionStarted> started;
  std::vector<CollisionEnded> ended;
  s.app.AddSystems(korrin::Last, korrin::Fn2([&](korrin::EventReader<CollisionStarted>* st,
                                                 korrin::EventReader<CollisionEnded>* en) {
                     for (CollisionStarted c : st->Read()) started.push_back(c);
                     for (CollisionEnded c : en->Read()) ended.push_back(c);
                   }));
  Entity a = s.Person(0, 0, 0);
  Entity b = s.Person(5, 0, 0);
  s.Step(2);
  // One collision start for each person touching the ground.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(started[0].Involves(s.ground).second);
  EXPECT_TRUE(started[0].Involves(a).second || started[0].Involves(b).second);

  jolt::BodyID ia = s.Inner(a), ib = s.Inner(b);
  // Removing only the component and despawning the whole entity must both delete the inner body
  // and send CollisionEnded events naming the entity.
  s.w().Remove<CharacterController>(a);  // removeStale takes the character away
  s.w().Despawn(b);
  s.Step();
  EXPECT_FALSE(s.w().Has<character>(a));
  EXPECT_FALSE(s.Exists(ia));
  EXPECT_FALSE(s.Exists(ib));
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_TRUE(ended[0].A == a || ended[0].B == a || ended[1].A == a || ended[1].B == a);
  EXPECT_TRUE(ended[0].A == b || ended[0].B == b || ended[1].A == b || ended[1].B == b);
  EXPECT_EQ(s.res().entities.count(ia) + s.res().entities.count(ib), 0u);
}

TEST(Characters, CleanupDeletesCharactersBeforeTheWorld) {
  Sim s;
  Entity e = s.Person(0, 0, 0);
  s.Step();
  s.app.Cleanup();
  // Cleanup empties the physics world and clears the character's handle while the entity still
  // exists.
  EXPECT_TRUE(s.res().jolt->Empty());
  EXPECT_EQ(s.w().Get<character>(e).c->get(), nullptr);
  s.w().Despawn(e);  // observers after clean-up only record
}

TEST(Characters, RaysExcludingTheCharacterSkipItsInnerBody) {
  Sim s;
  Entity e = s.Person(0, 0, 0);
  s.Step();
  std::vector<std::pair<Entity, bool>> hits;
  s.app.AddSystems(korrin::Update, korrin::Fn1([&](Physics* p) {
                     // Cast from inside the capsule straight down: the plain ray hits the
                     // character first, while the excluding ray passes through to the ground.
                     auto [with, ok1] = p->CastRay({0, 0.9f, 0}, {0, -1, 0}, 5);
                     auto [without, ok2] = p->CastRayExcluding({0, 0.9f, 0}, {0, -1, 0}, 5, e);
                     hits = {{with.Entity, ok1}, {without.Entity, ok2}};
                   }));
  s.Step();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].first, e);
  EXPECT_EQ(hits[1].first, s.ground);
}

TEST(Characters, ResizeOnlyWhereTheNewCapsuleFits) {
  Sim s;
  Entity e = s.Person(0, 0, 0);
  s.Step(2);
  std::vector<bool> answers;
  float height = 1.0f;
  s.app.AddSystems(korrin::Update, korrin::Fn1([&](Physics* p) {
                     // Runs every Update with the current value of height and records whether the
                     // resize was applied.
                     answers.push_back(p->ResizeCharacter(e, &s.Cc(e), &s.w().Get<Transform>(e), height));
                   }));
  float y = s.At(e).y;
  s.Step();  // crouch: always fits
  ASSERT_EQ(answers.back(), true);
  EXPECT_EQ(s.Cc(e).Height, 1.0f);
  s.Step(3);
  // Shrinking from 1.8 to 1.0 lowers the resting centre by half the difference, 0.4.
  EXPECT_NEAR(s.At(e).y, y - 0.4f, 0.02f);
  // A ceiling at 1.5 m: standing up no longer fits.
  s.w().SpawnWith(Static, Cuboid(4, 0.2f, 4), FromXYZ(0, 1.6f, 0));
  height = 1.8f;
  s.Step();
  EXPECT_EQ(answers.back(), false);
  EXPECT_EQ(s.Cc(e).Height, 1.0f);
  height = 0.6f;  // 2 x radius: never
  s.Step();
  EXPECT_EQ(answers.back(), false);
}

}  // namespace
