// The culling of people and vehicles on synthetic entities: a camera at the origin looking along −z
// with a 90° field of view in a square window, people as a root (with a controller), a drawn body
// and one garment with an outline pass and cloth.
#include "game/crowd/people_cull.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "character/motion.h"
#include "korrin/platform/math.h"

namespace game {
namespace {

namespace tf = korrin::transform;
namespace render = korrin::render;
namespace physics = korrin::physics;
using namespace std::chrono_literals;

// A world transform that is only a translation to p. The body and garment get these directly, and
// move overwrites the body's with the same form.
tf::GlobalTransform placed(rl::Vector3 p) { return tf::GlobalTransform{rl::MatrixTranslate(p.x, p.y, p.z)}; }

// A pass list with one pass: a fresh shader, CullFront set, and Skip true at 3. The distance test
// checks for these same values after the culling has taken the list away and put it back.
render::Passes outlined() {
  render::Passes p;
  p.List.push_back(render::Pass{std::make_shared<render::Shader>(), true, {{3, true}}});
  return p;
}

// The three entities of one person. The body is parented to the root and the garment to the body.
struct person {
  korrin::Entity root, body, garment;
};

struct Scene {
  korrin::App app;
  korrin::Entity camera;

  // A 100 by 100 window, so the square view has the same 90° field both ways.
  Scene() {
    korrin::window::Window ww;
    ww.Width = ww.Height = 100;
    app.InsertResource(std::move(ww));
    app.InsertResource(character::Family{});
    // The family index runs in PreUpdate and cullPeople in Update. The late-garment test runs
    // Update alone so that the index never sees its new garment.
    app.AddSystems(korrin::PreUpdate, korrin::Fn3<character::indexFamily>());
    app.AddSystems(korrin::Update, korrin::Fn4<cullPeople>());
    camera = app.World.SpawnWith(tf::FromXYZ(0, 0, 0), render::Camera3d{.Fovy = 90});
  }
  // A person whose centre (0.9 m above the body) is at `c`; `player` marks its root as the player.
  person add(rl::Vector3 c, bool player = false) {
    person p;
    // The root carries the controller whose Every the culling sets by distance.
    p.root = app.World.SpawnWith(tf::FromTranslation(c), physics::CharacterController{});
    if (player) app.World.InsertWith(p.root, character::Player{});
    // The body's origin sits 0.9 m below c, so its centre is at c.
    p.body =
        app.World.SpawnWith(character::Body{}, render::Model3d{}, outlined(), placed({c.x, c.y - 0.9f, c.z}));
    app.World.SetParent(p.body, p.root);
    p.garment = app.World.SpawnWith(render::Model3d{}, render::Cloth{}, outlined(), placed(c));
    app.World.SetParent(p.garment, p.body);
    return p;
  }
  // Only the body's global transform is rewritten. The root and garment stay put, yet the tests
  // expect the garment to follow, so the culling judges a person by its body.
  void move(const person& p, rl::Vector3 c) {
    *app.World.TryGet<tf::GlobalTransform>(p.body) = placed({c.x, c.y - 0.9f, c.z});
  }
  void tick(int n = 1) {
    // 16666667 ns is one frame at 60 Hz.
    for (int i = 0; i < n; ++i) app.Tick(16666667ns);
  }
  // Only the type of component is used. The value passed is thrown away.
  bool has(korrin::Entity e, auto component) { return app.World.TryGet<decltype(component)>(e) != nullptr; }
  bool cloth(const person& p) { return has(p.garment, render::Cloth{}); }
};

// The camera looks along −z, so ahead means negative z and behind means positive z.
rl::Vector3 ahead(float d) { return {0, 0, -d}; }
rl::Vector3 behind(float d) { return {0, 0, d}; }

// Cloth is gained only by the four nearest, kept by ranks five and six, and lost from rank seven
// on. With 0.5, 1, 1.5, 2, 3, 4, 5 and 6 m, the 4 m person is sixth and keeps its cloth, while the
// 5 m person is seventh and loses it.
TEST(CullPeople, ClothForTheNearestFourTheFifthAndSixthKeepTheirs) {
  Scene s;
  std::vector<person> people;
  for (float d : {2.f, 3.f, 4.f, 5.f, 6.f}) people.push_back(s.add(ahead(d)));
  struct Step {
    const char* what;
    float newcomer;             // distance of a person added before the frame; 0 for none
    std::vector<bool> clothed;  // per person, in order of addition
  };
  const Step steps[] = {
      {"five at 2 to 6 m: the fifth loses its cloth", 0, {true, true, true, true, false}},
      {"one at 1 m: the 5 m person ranks fifth and keeps it, 6 m never gets it",
       1,
       {true, true, true, true, false, true}},
      {"one at 1.5 m: ranks five and six keep theirs", 1.5f, {true, true, true, true, false, true, true}},
      {"one at 0.5 m: the 5 m person ranks seventh and loses it",
       0.5f,
       {true, true, true, false, false, true, true, true}},
  };
  for (const Step& st : steps) {
    // Each newcomer is appended, so the clothed vector follows the order of addition, not
    // distance.
    if (st.newcomer > 0) people.push_back(s.add(ahead(st.newcomer)));
    s.tick();
    ASSERT_EQ(people.size(), st.clothed.size());
    for (std::size_t i = 0; i < people.size(); ++i)
      EXPECT_EQ(s.cloth(people[i]), st.clothed[i]) << st.what << ", " << i;
  }
  // Taken cloth comes back with its own value when the person is near again.
  s.app.World.TryGet<render::Cloth>(people[0].garment)->Damping = 0.25f;
  // At 20 m the nearest person loses cloth for distance alone, whatever its rank.
  s.move(people[0], ahead(20));
  s.tick();
  EXPECT_FALSE(s.cloth(people[0]));
  // At 0.2 m it ranks first among the eight.
  s.move(people[0], ahead(0.2f));
  s.tick();
  ASSERT_TRUE(s.cloth(people[0]));
  EXPECT_EQ(s.app.World.TryGet<render::Cloth>(people[0].garment)->Damping, 0.25f);
}

// A gap between gaining and losing: cloth is gained only below 8 m and kept only below 10 m. So a
// person at 9 m keeps cloth it already has but never gains it.
TEST(CullPeople, ClothIsKeptToTenMetresButGainedBelowEight) {
  Scene s;
  const person had = s.add(ahead(7));
  const person fresh = s.add(ahead(9));
  s.tick();
  EXPECT_TRUE(s.cloth(had));
  EXPECT_FALSE(s.cloth(fresh)) << "9 m is too far to gain cloth";
  s.move(had, ahead(9));
  // Two frames, to show that keeping at 9 m holds from frame to frame.
  s.tick(2);
  EXPECT_TRUE(s.cloth(had)) << "9 m keeps it";
  EXPECT_FALSE(s.cloth(fresh));
  s.move(had, ahead(10));
  s.tick();
  EXPECT_FALSE(s.cloth(had)) << "10 m loses it";
  s.move(had, ahead(9));
  s.tick();
  // After losing cloth at 10 m, 9 m is inside the keeping range but not the gaining range.
  EXPECT_FALSE(s.cloth(had)) << "and does not regain it at 9 m";
}

TEST(CullPeople, DrawnShadowOutlineLockstepAndControllerByDistance) {
  Scene s;
  const person p = s.add(ahead(5));
  struct Row {
    const char* what;
    rl::Vector3 at;
    // casts means no NotShadowCaster, outline means a pass list is present, distant means the body
    // has Distant, and every is the controller's Every.
    bool shadowOnly, hidden, casts, outline, distant;
    int every;
  };
  // Stages by distance ahead. Up to 11 m the person is fully drawn. From 11 m the outline goes and
  // the controller steps every second frame. From 13 m there is no shadow. At 30 m the step is
  // every third frame. At 50 m the person is hidden. Behind the camera, 15 m gives shadow only
  // without casting, and 25 m hides.
  const Row rows[] = {
      {"5 m ahead", ahead(5), false, false, true, true, false, 1},
      {"11 m ahead: lockstep, no outline", ahead(11), false, false, true, false, true, 2},
      {"13 m ahead: no shadow", ahead(13), false, false, false, false, true, 2},
      {"30 m ahead", ahead(30), false, false, false, false, true, 3},
      {"50 m ahead: beyond sight", ahead(50), false, true, false, false, true, 6},
      {"15 m behind: shadow only, but it casts none", behind(15), true, false, false, false, true, 6},
      {"25 m behind: hidden", behind(25), false, true, false, false, true, 6},
      {"back to 5 m ahead", ahead(5), false, false, true, true, false, 1},
  };
  const render::Passes original = outlined();
  for (const Row& r : rows) {
    s.move(p, r.at);
    s.tick();
    for (korrin::Entity e : {p.body, p.garment}) {
      EXPECT_EQ(s.has(e, render::ShadowOnly{}), r.shadowOnly) << r.what;
      EXPECT_EQ(s.has(e, render::Hidden{}), r.hidden) << r.what;
      EXPECT_EQ(!s.has(e, render::NotShadowCaster{}), r.casts) << r.what;
      const auto* passes = s.app.World.TryGet<render::Passes>(e);
      ASSERT_EQ(passes != nullptr, r.outline) << r.what;
      if (passes) {
        // A single pass after restoring shows the list is put back, not appended to.
        ASSERT_EQ(passes->List.size(), 1u) << r.what << ": put back as it was";
        EXPECT_TRUE(passes->List[0].CullFront && passes->List[0].Skip.at(3)) << r.what;
      }
    }
    EXPECT_EQ(s.has(p.body, character::Distant{}), r.distant) << r.what;
    // Distant goes on the body alone, never on the garment.
    EXPECT_FALSE(s.has(p.garment, character::Distant{})) << r.what << ": the body only";
    EXPECT_EQ(s.app.World.TryGet<physics::CharacterController>(p.root)->Every, r.every) << r.what;
  }
}

TEST(CullPeople, ThePlayersBodyKeepsEverythingEvenOutOfView) {
  Scene s;
  const person me = s.add(behind(30), true);
  // Any value the culling wrote would replace this 0, so seeing 0 afterwards proves the player's
  // controller is untouched.
  s.app.World.TryGet<physics::CharacterController>(me.root)->Every = 0;
  // A second person at the same spot shows the same place is culled for anyone but the player.
  const person other = s.add(behind(30));
  s.tick(2);
  for (korrin::Entity e : {me.body, me.garment}) {
    EXPECT_FALSE(s.has(e, render::Hidden{}) || s.has(e, render::ShadowOnly{}));
    EXPECT_FALSE(s.has(e, render::NotShadowCaster{}));
    EXPECT_TRUE(s.has(e, render::Passes{}));
  }
  EXPECT_TRUE(s.cloth(me));
  EXPECT_FALSE(s.has(me.body, character::Distant{}));
  EXPECT_EQ(s.app.World.TryGet<physics::CharacterController>(me.root)->Every, 0) << "left alone";
  EXPECT_TRUE(s.has(other.body, render::Hidden{}));
  EXPECT_FALSE(s.cloth(other));
}

TEST(CullPeople, ClothAppearingUnderAnUnclothedBodyIsTakenOffAndKept) {
  Scene s;
  const person p = s.add(behind(30));
  s.tick();
  ASSERT_FALSE(s.cloth(p));
  // A garment dressed after this frame's family index was built: only the cloth sweep sees it.
  render::Cloth cloth;
  cloth.Damping = 0.5f;
  const korrin::Entity late = s.app.World.SpawnWith(render::Model3d{}, std::move(cloth), placed(behind(30)));
  s.app.World.SetParent(late, p.body);
  s.app.RunSchedule(korrin::Update);
  EXPECT_FALSE(s.has(late, render::Cloth{}));
  // A full frame, so the next index includes the late garment under its body.
  s.tick();
  s.move(p, ahead(3));
  s.tick();
  ASSERT_TRUE(s.has(late, render::Cloth{})) << "put back when the body is near";
  EXPECT_EQ(s.app.World.TryGet<render::Cloth>(late)->Damping, 0.5f);
}

TEST(CullPeople, WithoutExactlyOneCameraNothingChanges) {
  // Zero cameras by removing the scene's one, two by adding a second at the origin.
  for (int cameras : {0, 2}) {
    Scene s;
    if (cameras == 0)
      s.app.World.Despawn(s.camera);
    else
      s.app.World.SpawnWith(tf::FromXYZ(0, 0, 0), render::Camera3d{});
    const person p = s.add(behind(30));
    s.tick();
    EXPECT_FALSE(s.has(p.body, render::Hidden{})) << cameras;
    EXPECT_TRUE(s.cloth(p)) << cameras;
    // The controller keeps the 0 it was spawned with, so the culling wrote nothing.
    EXPECT_EQ(s.app.World.TryGet<physics::CharacterController>(p.root)->Every, 0) << cameras;
  }
}

TEST(CullVehicles, WheelsAndShellsByTheWorldsRules) {
  Scene s;
  s.app.AddSystems(korrin::Update, korrin::Fn7<cullVehicles>());
  korrin::asset::Assets<render::Model> store;
  // The two vertices span 0 to 1 m on x. Placing a wheel 0.5 m to the left of its case centre puts
  // the sphere's centre exactly there.
  render::Model unit;  // a box 1 m long: a sphere of 0.5 m around (0.5, 0, 0)
  rl::Mesh mesh;
  mesh.vertexCount = 2;
  mesh.vertices = {0, 0, 0, 1, 0, 0};
  unit.Raw.meshes.push_back(mesh);
  const auto handle = store.Add(std::move(unit));
  // The model store becomes a resource so cullVehicles can resolve the handle.
  s.app.InsertResource(std::move(store));
  struct Case {
    const char* what;
    rl::Vector3 centre;
    int state;  // 0 drawn, 1 shadow only, 2 hidden
  };
  // With r = 0.5 the limit ahead is 160 + 25 × 0.25 = 166.25 m. So 120 m is drawn and 170 m is
  // hidden.
  const Case cases[] = {
      {"wheel 50 m ahead", ahead(50), 0},
      {"wheel 80 m behind: shadow only", behind(80), 1},
      {"wheel 100 m behind: hidden", behind(100), 2},
      {"wheel 120 m ahead", ahead(120), 0},
      {"wheel 170 m ahead: beyond 160 + 25 r²", ahead(170), 2},
  };
  std::vector<korrin::Entity> wheels;
  for (const Case& c : cases)
    wheels.push_back(s.app.World.SpawnWith(render::Model3d{handle}, vehicle::WheelOf{},
                                           placed({c.centre.x - 0.5f, c.centre.y, c.centre.z})));
  // A shell whose sphere centre is 100 m behind the camera.
  const korrin::Entity shell =
      s.app.World.SpawnWith(render::Model3d{handle}, vehicle::Shell{}, placed({-0.5f, 0, 100}));
  const korrin::Entity missing =
      s.app.World.SpawnWith(render::Model3d{}, vehicle::Shell{}, placed({-0.5f, 0, 100}));
  s.tick();
  for (std::size_t i = 0; i < wheels.size(); ++i) {
    // Hidden is checked first, so an entity with both markers counts as hidden.
    const int got = s.has(wheels[i], render::Hidden{}) ? 2 : s.has(wheels[i], render::ShadowOnly{}) ? 1 : 0;
    EXPECT_EQ(got, cases[i].state) << cases[i].what;
  }
  EXPECT_TRUE(s.has(shell, render::Hidden{}));
  EXPECT_FALSE(s.has(missing, render::Hidden{})) << "a model not loaded keeps its state";
}

}  // namespace
}  // namespace game
