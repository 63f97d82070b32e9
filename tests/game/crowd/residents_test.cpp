// The residents: wandering, bodies by distance, rank and budget, generations, pauses and the far
// crowd's walk, with a roster of stand-in skins and no models; steering in a headless physics world.
#include "game/crowd/residents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "character/health.h"
#include "korrin/platform/math.h"

namespace game {
namespace {

namespace tf = korrin::transform;
namespace physics = korrin::physics;
using namespace std::chrono_literals;

// Feet, home and target all start at one point. The long wait keeps think from choosing a target
// unless a test lowers left.
resident at(float x, float z) {
  resident r;
  r.feet = r.home = r.target = {x, 0, z};
  r.left = 100;  // no new target during a test unless it asks
  return r;
}

// An application with the embodying and far-walking systems, a roster of two skins without models
// and one player standing at the origin.
struct Crowd {
  korrin::App app;
  korrin::Entity player;
  // Body roots: entities having a residentOf, a transform and health.
  korrin::Query3Where<const residentOf, const tf::Transform, const character::Health> roots;

  Crowd() {
    character::Roster roster;
    // Two skins, each with an empty clip table and no model.
    roster.Skins.resize(2);
    for (auto& s : roster.Skins) s.Clips = std::make_shared<character::ClipTable>();
    app.InsertResource(std::move(roster));
    app.InsertResource(residents{});
    app.InsertResource(pagesShown{});
    player = app.World.SpawnWith(tf::FromXYZ(0, 0.9f, 0), character::Player{});
    app.AddSystems(korrin::Update,
                   korrin::Chain(korrin::Fn7<embodyResidents>(), korrin::Fn3<moveResidents>()));
    // Must be set up on the world before Count or Each is called.
    roots.InitParam(app.World);
  }
  residents& crowd() { return *app.World.Resource<residents>(); }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) app.Tick(16666667ns);
  }
  int bodies() { return static_cast<int>(roots.Count()); }
  void movePlayer(float x, float z) { app.World.TryGet<tf::Transform>(player)->Translation = {x, 0.9f, z}; }
  // The body root of resident i, or the zero entity.
  korrin::Entity bodyOf(int i) {
    korrin::Entity found;
    roots.Each([&](korrin::Entity e, const residentOf* of, const tf::Transform*, const character::Health*) {
      if (of->index == i) found = e;
    });
    return found;
  }
};

TEST(Resident, ThinkWalksTheGoldenAngleAroundHomeAndWaitsFourToEightSeconds) {
  struct Row {
    int index;
    float wait;
  };
  // The expected waits fit 4 + index mod 5: index 13 gives 13 mod 5 = 3, so 7 s.
  for (const Row& row : {Row{0, 4}, Row{1, 5}, Row{4, 8}, Row{5, 4}, Row{13, 7}}) {
    resident r = at(10, 20);
    // 0.5 s minus 0.25 leaves 0.25, so nothing happens yet. The next 0.5 s goes below zero and
    // fires.
    r.left = 0.5f;
    r.think(row.index, 0.25f);
    EXPECT_EQ(r.step, 0) << "still waiting";
    r.think(row.index, 0.5f);  // 0.25 s overshoot is dropped
    EXPECT_EQ(r.step, 1);
    EXPECT_EQ(r.left, row.wait) << row.index;
    // The candidate lies 1.5 m from home at angle (3 + index) times the golden angle in radians.
    // Index 0 gives about 7.2 rad.
    const double a = (3.0 + row.index) * 2.399963229728653;
    EXPECT_EQ(r.target.x, 10 + static_cast<float>(std::cos(a)) * 1.5f) << row.index;
    EXPECT_EQ(r.target.z, 20 + static_cast<float>(std::sin(a)) * 1.5f) << row.index;
    EXPECT_EQ(r.target.y, 0);
  }
}

TEST(Resident, ARefusedTargetKeepsTheOldOneUntilTheNextTry) {
  resident r = at(0, 0);
  r.target = {5, 0, 0};
  r.left = 0;
  rl::Vector3 asked{};
  // The predicate is asked about the candidate point and refuses it.
  r.think(2, 0.1f, [&](rl::Vector3 p) {
    asked = p;
    return false;
  });
  EXPECT_EQ(r.target.x, 5);
  EXPECT_EQ(r.step, 1) << "the try counts";
  // Index 2 gives a wait of 4 + 2 = 6 s, the same as after an accepted target.
  EXPECT_EQ(r.left, 6) << "tries again after the wait";
  // Home is the origin, so a point on the circle is 1.5 m from it.
  EXPECT_NEAR(std::hypot(asked.x, asked.z), 1.5f, 1e-5f) << "asked about the candidate on the circle";
  r.left = 0;
  r.think(2, 0.1f, [](rl::Vector3) { return true; });
  EXPECT_NE(r.target.x, 5);
  EXPECT_NEAR(std::hypot(r.target.x, r.target.z), 1.5f, 1e-5f);
}

TEST(ResidentsList, AddClearAndTruncate) {
  residents r;
  for (int i = 0; i < 5; ++i) r.add(at(float(i), 0));
  // Truncating to more than the list holds changes nothing.
  r.truncate(9);
  EXPECT_EQ(r.list.size(), 5u);
  r.truncate(3);
  EXPECT_EQ(r.list.size(), 3u);
  EXPECT_EQ(r.list[2].feet.x, 2);
  EXPECT_EQ(r.generation, 0) << "truncating keeps the generation";
  r.clear();
  EXPECT_TRUE(r.list.empty());
  // Clearing starts a new generation, while truncating does not.
  EXPECT_EQ(r.generation, 1);
}

// A gap between making and removing bodies: a body is made only below 55 m and removed at 65 m or
// more. The distance is changed by moving the player rather than the resident.
TEST(EmbodyResidents, BodiesComeBelow55MetresAndGoAt65) {
  struct Row {
    const char* what;
    float x;        // the resident's distance at the start
    float playerX;  // where the player then goes
    bool first;     // has a body after the first frames
    bool after;     // has one after the player moved
  };
  const Row rows[] = {
      {"exactly 55 m: no new body", 55, 0, false, false},
      {"just inside 55 m", 54.99f, 0, true, true},
      {"exactly 65 m: loses its body", 50, -15, true, false},
      {"just inside 65 m: keeps it", 50, -14.99f, true, true},
      {"between 55 and 65 m a body stays", 50, -10, true, true},
      {"between 55 and 65 m none is made", 60, 0, false, false},
  };
  for (const Row& row : rows) {
    Crowd c;
    c.crowd().add(at(row.x, 0));
    // Two frames, so embodying and the write-back both run.
    c.tick(2);
    EXPECT_EQ(c.bodies(), row.first ? 1 : 0) << row.what;
    EXPECT_EQ(c.crowd().near, row.first ? 1 : 0) << row.what;
    c.movePlayer(row.playerX, 0);
    c.tick(2);
    EXPECT_EQ(c.bodies(), row.after ? 1 : 0) << row.what;
    EXPECT_EQ(c.crowd().near, row.after ? 1 : 0) << row.what;
  }
}

TEST(EmbodyResidents, SixteenNewBodiesAFrameNearestFirst) {
  Crowd c;
  // Resident i stands at x = 30 − i, so the last one added, index 29, is nearest at 1 m.
  for (int i = 0; i < 30; ++i) c.crowd().add(at(float(30 - i), 1));  // the last added are nearest
  c.tick();
  EXPECT_EQ(c.bodies(), 16);
  EXPECT_EQ(c.crowd().near, 16);
  EXPECT_EQ(c.bodyOf(0), korrin::Entity{}) << "the farthest waits";
  EXPECT_NE(c.bodyOf(29), korrin::Entity{}) << "the nearest first";
  c.tick();
  EXPECT_EQ(c.bodies(), 30) << "14 more on the next frame";
  EXPECT_EQ(c.crowd().near, 30);
  // Feet and health come back from the bodies: 0.05 m above the record, where the body was made.
  c.tick();
  EXPECT_NEAR(c.crowd().list[3].feet.y, 0.05f, 1e-6f);
  // bodies holds each resident's body entity by resident index.
  EXPECT_EQ(c.crowd().bodies[3], c.bodyOf(3));
}

TEST(EmbodyResidents, RanksBeyondTheCrowdSizeGetNoBodyAndLoseTheirs) {
  Crowd c;
  // Distinct distances (20 to 41.5 m): equal ones may swap ranks from frame to frame.
  for (int i = 0; i < 430; ++i) {
    // The radius grows 0.05 m per resident while the angle in radians is the index, spreading them
    // around the player.
    const float d = 20 + float(i) * 0.05f;
    c.crowd().add(at(std::cos(float(i)) * d, std::sin(float(i)) * d));
  }
  // 400 bodies at 16 a frame take 25 frames, so 30 is enough.
  c.tick(30);
  EXPECT_EQ(c.bodies(), 400) << "no body is made at rank 400 or beyond";
  EXPECT_EQ(c.crowd().near, 400);
  // Ten more residents nearer than all: the ten farthest bodies now rank 410 to 419 and stay.
  for (int i = 0; i < 10; ++i) c.crowd().add(at(1, float(i) * 0.1f));
  c.tick(3);
  // The ten newcomers are below rank 400 and get bodies. The pushed-down bodies, now under rank
  // 420, are kept, giving 410.
  EXPECT_EQ(c.bodies(), 410);
  // Twenty-five more: the farthest bodies rank 420 and beyond and lose theirs.
  for (int i = 0; i < 25; ++i) c.crowd().add(at(2, float(i) * 0.1f));
  c.tick(3);
  // Ranks 0 to 419 hold bodies: bodies are made below rank 400 and kept below 420.
  EXPECT_EQ(c.bodies(), 420);
  EXPECT_EQ(c.crowd().near, 420);
}

TEST(EmbodyResidents, AnOpenPageFreezesTheCrowd) {
  Crowd c;
  c.crowd().add(at(10, 0));   // will have a body
  c.crowd().add(at(100, 0));  // far, walking
  c.crowd().list[1].target = {110, 0, 0};
  c.tick(2);
  ASSERT_EQ(c.bodies(), 1);
  *c.app.World.Resource<pagesShown>() = {1, screen::pauseScreen, 0};
  const float farX = c.crowd().list[1].feet.x;
  // The body at 10 m is now 90 m away, beyond the 65 m removal distance.
  c.movePlayer(-80, 0);       // the body is now 90 m away
  c.crowd().add(at(-80, 1));  // and a new resident right by the player
  c.tick(16);
  EXPECT_EQ(c.bodies(), 1) << "no body added or removed for distance";
  EXPECT_EQ(c.crowd().near, 1);
  EXPECT_EQ(c.crowd().list[1].feet.x, farX) << "the far crowd stands still";
  *c.app.World.Resource<pagesShown>() = {};
  c.tick(8);  // a full round of the far crowd's eighths
  // Once unpaused, the far body goes and the newcomer next to the player, resident 2, gets one.
  EXPECT_EQ(c.bodyOf(0), korrin::Entity{});
  EXPECT_NE(c.bodyOf(2), korrin::Entity{});
  // Resident 1 walks toward its target at 110, so its x grows.
  EXPECT_GT(c.crowd().list[1].feet.x, farX);
}

TEST(EmbodyResidents, WithoutExactlyOnePlayerNothingIsSpawnedAndBodiesStay) {
  for (int players : {0, 2}) {
    Crowd c;
    c.crowd().add(at(5, 0));
    c.tick(2);
    ASSERT_EQ(c.bodies(), 1);
    // Zero players by removing the one, two by adding a second.
    if (players == 0)
      c.app.World.Despawn(c.player);
    else
      c.app.World.SpawnWith(tf::FromXYZ(0, 0.9f, 0), character::Player{});
    c.crowd().add(at(6, 0));
    c.tick(3);
    // Resident 1 at 6 m gets no body, and resident 0's body stays.
    EXPECT_EQ(c.bodies(), 1) << players << " players";
    EXPECT_EQ(c.crowd().near, 1) << players << " players";
  }
}

TEST(EmbodyResidents, ANewGenerationReplacesEveryBody) {
  Crowd c;
  for (int i = 0; i < 20; ++i) c.crowd().add(at(float(i), 2));
  c.tick(3);
  ASSERT_EQ(c.bodies(), 20);
  const korrin::Entity old = c.bodyOf(0);
  c.crowd().clear();
  for (int i = 0; i < 20; ++i) c.crowd().add(at(float(i), -2));
  c.tick();
  // Old bodies go in the same frame the new generation is seen.
  EXPECT_FALSE(c.app.World.IsAlive(old));
  // Only 16 new bodies per frame, so 4 of the 20 wait.
  EXPECT_EQ(c.bodies(), 16) << "old bodies gone, new ones over the following frames";
  c.roots.Each([&](korrin::Entity, const residentOf* of, const tf::Transform* t, const character::Health*) {
    EXPECT_EQ(of->generation, 1);
    EXPECT_EQ(t->Translation.z, -2);
  });
  c.tick();
  EXPECT_EQ(c.bodies(), 20);
  // Truncating keeps the generation: only the bodies past the end go.
  c.crowd().truncate(5);
  c.tick();
  EXPECT_EQ(c.bodies(), 5);
  EXPECT_EQ(c.crowd().near, 5);
}

TEST(EmbodyResidents, ADownedResidentComesBackLyingDown) {
  Crowd c;
  resident r = at(100, 0);
  r.health.State = character::LifeState::Critical;
  r.health.ImpactSpeed = 7;
  r.feet.y = 2;
  c.crowd().add(r);
  // Sixteen frames is two full rounds of the far crowd's eighths.
  c.tick(16);
  EXPECT_EQ(c.crowd().list[0].feet.x, 100) << "a downed far resident does not walk";
  // The resident is now 10 m away, well inside 55 m.
  c.movePlayer(90, 0);
  c.tick(2);
  const korrin::Entity e = c.bodyOf(0);
  ASSERT_NE(e, korrin::Entity{});
  EXPECT_TRUE(c.app.World.Has<character::Downed>(e));
  const auto* h = c.app.World.TryGet<character::Health>(e);
  EXPECT_EQ(h->State, character::LifeState::Critical);
  EXPECT_EQ(h->ImpactSpeed, 7);
  const auto* t = c.app.World.TryGet<tf::Transform>(e);
  EXPECT_NEAR(t->Translation.y, 2.3f, 1e-6f) << "0.3 m above its feet";
  const rl::Vector3 up = rl::Vector3RotateByQuaternion({0, 1, 0}, t->Rotation);
  // The body's up axis points along −z, lying on its back.
  EXPECT_NEAR(up.z, -1, 1e-6f) << "on its back";
  EXPECT_NEAR(c.crowd().list[0].feet.y, 2, 1e-6f) << "the feet stay where they were";
}

TEST(MoveResidents, OneEighthOfTheFarCrowdWalksEightFramesAtOnce) {
  Crowd c;
  // The player is 1000 m away, so no resident gets a body and all walk as the far crowd.
  c.movePlayer(1000, 0);
  for (int i = 0; i < 16; ++i) {
    c.crowd().add(at(0, float(i)));
    c.crowd().list.back().target = {10, 0, float(i)};
  }
  // The target is 0.2 m from the feet, inside the 0.25 m stopping radius.
  c.crowd().list[3].target = {0.2f, 0, 3};  // within 0.25 m: stays
  c.tick();
  int moved = 0;
  for (const resident& r : c.crowd().list) moved += r.feet.x != 0;
  // Each frame walks the residents of one index mod 8, here 1 and 9.
  EXPECT_EQ(moved, 2) << "residents 1 and 9";
  // 1.2 m/s over eight frames of 1/60 s gives 0.16 m in one step.
  EXPECT_NEAR(c.crowd().list[1].feet.x, 1.2f * 8 / 60, 1e-5f);
  EXPECT_EQ(c.crowd().list[1].feet.y, 0);
  c.tick(7);
  for (const resident& r : c.crowd().list) {
    // After eight frames every eighth has walked once, except resident 3, whose home z is 3.
    if (r.home.z != 3) {
      EXPECT_NEAR(r.feet.x, 1.2f * 8 / 60, 1e-5f) << r.home.z;
    }
  }
  EXPECT_EQ(c.crowd().list[3].feet.x, 0);
}

// The steering through a headless physics world: one resident's root with its intent.
struct Steer {
  korrin::App app;
  korrin::Entity root;

  Steer() {
    // Transforms and physics with no window, so steering can query real colliders.
    app.AddPlugins(tf::Plugin{}, physics::Plugin{});
    app.InsertResource(residents{});
    app.InsertResource(pagesShown{});
    app.AddSystems(korrin::Update, korrin::Fn5<steerResidents>());
    residents& r = *app.World.Resource<residents>();
    r.add(at(0, 0));
    r.list[0].target = {4, 0, 3};
    // A root matching record 0 of generation 0, standing 0.9 m above the feet.
    root = app.World.SpawnWith(tf::FromXYZ(0, 0.9f, 0), residentOf{0, 0}, character::Intent{});
  }
  resident& rec() { return app.World.Resource<residents>()->list[0]; }
  character::Intent& intent() { return *app.World.TryGet<character::Intent>(root); }
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) app.Tick(16666667ns);
  }
};

TEST(SteerResidents, WalksTowardTheTargetAndStopsNearIt) {
  struct Row {
    const char* what;
    rl::Vector3 target;
    rl::Vector3 move;
  };
  // From feet at the origin, the target (4, 5, 3) gives a horizontal direction of (4, 3) / 5 =
  // (0.8, 0.6). Its height is ignored. A target within 0.25 m gives no movement.
  const Row rows[] = {{"ahead", {4, 5, 3}, {0.8f, 0, 0.6f}}, {"within 0.25 m", {0.2f, 0, 0.1f}, {0, 0, 0}}};
  for (const Row& row : rows) {
    Steer s;
    s.rec().target = row.target;
    s.intent().Run = true;
    s.tick();
    EXPECT_NEAR(s.intent().Move.x, row.move.x, 1e-6f) << row.what;
    EXPECT_EQ(s.intent().Move.y, 0) << row.what;
    EXPECT_NEAR(s.intent().Move.z, row.move.z, 1e-6f) << row.what;
    // Residents walk, so Run is cleared even when it was set.
    EXPECT_FALSE(s.intent().Run) << row.what << ": walking";
  }
}

TEST(SteerResidents, IntentsAreClearedWhenPausedStaleOrDowned) {
  struct Row {
    const char* what;
    std::function<void(Steer&)> make;
  };
  const Row rows[] = {
      {"a page is open",
       [](Steer& s) {
         *s.app.World.Resource<pagesShown>() = {1, screen::pauseScreen, 0};
       }},
      {"another generation", [](Steer& s) { ++s.app.World.Resource<residents>()->generation; }},
      {"its record is gone", [](Steer& s) { s.app.World.Resource<residents>()->truncate(0); }},
      {"downed", [](Steer& s) { s.rec().health.State = character::LifeState::Dead; }},
  };
  for (const Row& row : rows) {
    Steer s;
    row.make(s);
    // Intent fields set beforehand, so clearing them can be seen.
    s.intent().Move = {1, 0, 0};
    s.intent().Jump = s.intent().Crouch = true;
    s.intent().Hold = character::Anim::Talk;
    s.tick();
    EXPECT_EQ(s.intent().Move.x, 0) << row.what;
    EXPECT_FALSE(s.intent().Jump || s.intent().Crouch) << row.what;
    EXPECT_EQ(s.intent().Hold, character::Anim::Idle) << row.what;
  }
}

TEST(SteerResidents, ATargetInsideAWallIsRefused) {
  for (bool wall : {false, true}) {
    Steer s;
    // A static box around the origin covers the whole 1.5 m circle of candidates.
    if (wall) s.app.World.SpawnWith(physics::Static, physics::Cuboid(8, 4, 8), tf::FromXYZ(0, 2, 0));
    s.tick(3);  // the wall enters the simulation
    s.rec().left = 0;
    s.tick();
    // The try counts whether or not the candidate is accepted.
    EXPECT_EQ(s.rec().step, 1);
    if (wall) {
      EXPECT_EQ(s.rec().target.x, 4) << "kept the old target";
      // Steering continues toward the kept target (4, 0, 3), so the move is still 0.8 on x.
      EXPECT_NEAR(s.intent().Move.x, 0.8f, 1e-6f);
    } else {
      EXPECT_NEAR(std::hypot(s.rec().target.x, s.rec().target.z), 1.5f, 1e-5f);
    }
  }
}

}  // namespace
}  // namespace game
