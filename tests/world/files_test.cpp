// Reading the kit and layout files: the decoding rules, every bad form with its error text, and the
// errors of reading files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "glb.h"
#include "korrin/asset/read_json.h"
#include "korrin/base/read_file.h"
#include "tests/korrin/base/read_file_cases.h"
#include "tests/korrin/testing.h"
#include "world/budget.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

enum class File { kit, layout };

struct BadForm {
  File file;
  std::string text;
  std::string error;  // the whole error text; sources are named "k.json" and "l.json"
};

TEST(WorldFiles, EveryBadFormFailsWithItsOwnText) {
  const std::vector<BadForm> cases = {
      // Syntax, with the place it stops at.
      {File::kit, "not json", "k.json: json: invalid syntax at line 1, column 2"},
      {File::kit, "", "k.json: json: invalid syntax at line 1, column 1"},
      {File::layout, "{\n  \"pieces\": [\n    {,}\n  ]\n}",
       "l.json: json: invalid syntax at line 3, column 6"},
      {File::layout, R"({"pieces": [)", "l.json: json: invalid syntax at line 1, column 13"},
      {File::kit, R"({"pieces": {}} {})", "k.json: json: invalid syntax at line 1, column 16"},
      // The document and its tables.
      {File::kit, "[]", "k.json: json: want an object, got array"},
      {File::layout, R"([{"piece": "hut", "at": [0, 0, 0], "turns": 0}])",
       "l.json: json: want an object, got array"},
      {File::kit, R"({"pieces": []})", "k.json: json: pieces: want an object of pieces, got array"},
      {File::layout, R"({"pieces": {}})", "l.json: json: pieces: want an array, got object"},
      {File::kit, R"({"pieces": {"hut": 3}})", R"(k.json: json: pieces["hut"]: want an object, got number)"},
      {File::layout, R"({"pieces": ["hut"]})", "l.json: json: pieces[0]: want an object, got string"},
      // A layout entry is a placement object: a null is refused, not taken as an empty placement
      // (else five million nulls would make as many placements), wherever it stands in the list.
      {File::layout, R"({"pieces": [null]})", "l.json: json: pieces[0]: want an object, got null"},
      {File::layout, R"({"pieces": [{"piece": "hut"}, {"piece": "hut"}, null]})",
       "l.json: json: pieces[2]: want an object, got null"},
      {File::layout, R"({"pieces": [{"piece": "a"}, [], {}]})",
       "l.json: json: pieces[1]: want an object, got array"},
      // ... and names a piece, in any letter case: an entry without one can never be placed (else
      // 8.3 million "{}" would make as many placements before the first was refused).
      {File::layout, R"({"pieces": [{}]})", R"(l.json: json: pieces[0]: "piece" is missing or empty)"},
      {File::layout, R"({"pieces": [{"piece": "hut"}, {"piece": "", "at": [1, 2, 3]}]})",
       R"(l.json: json: pieces[1]: "piece" is missing or empty)"},
      {File::layout, R"({"pieces": [{"Piece": ""}]})",
       R"(l.json: json: pieces[0]: "piece" is missing or empty)"},
      {File::layout, R"({"pieces": [{"piece": null, "turns": 1}]})",
       R"(l.json: json: pieces[0]: "piece" is missing or empty)"},
      // Whole integers only where integers are expected.
      {File::layout, R"({"pieces": [{"turns": 1.5}]})",
       "l.json: json: pieces[0].turns: want a whole integer, got 1.5"},
      {File::layout, R"({"pieces": [{"turns": 1.0}]})",
       "l.json: json: pieces[0].turns: want a whole integer, got 1.0"},
      {File::layout, R"({"pieces": [{"turns": 1e2}]})",
       "l.json: json: pieces[0].turns: want a whole integer, got 100.0"},
      {File::layout, R"({"pieces": [{"turns": "1"}]})",
       "l.json: json: pieces[0].turns: want an integer, got string"},
      {File::layout, R"({"pieces": [{"piece": "a"}, {"TURNS": 3000000000}]})",
       "l.json: json: pieces[1].TURNS: 3000000000 does not fit an integer"},
      {File::kit, R"({"pieces": {"hut": {"budget": 2.5}}})",
       R"(k.json: json: pieces["hut"].budget: want a whole integer, got 2.5)"},
      {File::kit, R"({"pieces": {"hut": {"budget": true}}})",
       R"(k.json: json: pieces["hut"].budget: want an integer, got boolean)"},
      // Strings, numbers and arrays of the wrong type.
      {File::kit, R"({"pieces": {"hut": {"model": 5}}})",
       R"(k.json: json: pieces["hut"].model: want a string, got number)"},
      {File::kit, R"({"pieces": {"hut": {"Category": ["a"]}}})",
       R"(k.json: json: pieces["hut"].Category: want a string, got array)"},
      {File::layout, R"({"pieces": [{"piece": null, "at": [1, "2"]}]})",
       "l.json: json: pieces[0].at[1]: want a number, got string"},
      {File::layout, R"({"pieces": [{"at": 5}]})",
       "l.json: json: pieces[0].at: want an array of 3 numbers, got number"},
      {File::kit, R"({"pieces": {"hut": {"colliders": {}}}})",
       R"(k.json: json: pieces["hut"].colliders: want an array, got object)"},
      {File::kit, R"({"pieces": {"hut": {"colliders": [{"rotation": [0, 0, "x", 1]}]}}})",
       R"(k.json: json: pieces["hut"].colliders[0].rotation[2]: want a number, got string)"},
      {File::kit,
       R"({"pieces": {"hut": {"ladders": [{"top": [0, 3, 0], "width": 0.5}, {"width": "wide"}]}}})",
       R"(k.json: json: pieces["hut"].ladders[1].width: want a number, got string)"},
      // Every list holds its records, never a null in place of one.
      {File::kit, R"({"pieces": {"hut": {"colliders": [null]}}})",
       R"(k.json: json: pieces["hut"].colliders[0]: want an object, got null)"},
      {File::kit, R"({"pieces": {"hut": {"LADDERS": [{"top": [0, 3, 0], "width": 0.5}, null]}}})",
       R"(k.json: json: pieces["hut"].LADDERS[1]: want an object, got null)"},
      {File::kit, R"({"pieces": {"hut": {"lights": [null, {}]}}})",
       R"(k.json: json: pieces["hut"].lights[0]: want an object, got null)"},
      {File::kit, R"({"pieces": {"car": {"vehicle": {"wheels": [null]}}}})",
       R"(k.json: json: pieces["car"].vehicle.wheels[0]: want an object, got null)"},
      {File::kit, R"({"pieces": {"car": {"vehicle": {"seats": [{"exits": [[1, 2, 3], null]}]}}}})",
       R"(k.json: json: pieces["car"].vehicle.seats[0].exits[1]: want an array of 3 numbers, got null)"},
      // A collider is a box physics can build: every size above zero, a rotation that is not zero.
      {File::kit, R"({"pieces": {"hut": {"colliders": [{}]}}})",
       R"(k.json: json: pieces["hut"].colliders[0]: size [0, 0, 0] is not positive)"},
      {File::kit, R"({"pieces": {"hut": {"colliders": [{"size": [1, 0, 1], "rotation": [0, 0, 0, 1]}]}}})",
       R"(k.json: json: pieces["hut"].colliders[0]: size [1, 0, 1] is not positive)"},
      {File::kit,
       R"({"pieces": {"hut": {"colliders": [{"size": [1, 1, 1], "rotation": [0, 0, 0, 1]},
                                            {"size": [1, 1, -0.5], "rotation": [0, 0, 0, 1]}]}}})",
       R"(k.json: json: pieces["hut"].colliders[1]: size [1, 1, -0.5] is not positive)"},
      // A ladder one can climb.
      {File::kit, R"({"pieces": {"hut": {"ladders": [{}]}}})",
       R"(k.json: json: pieces["hut"].ladders[0]: has no width)"},
      {File::kit,
       R"({"pieces": {"hut": {"ladders": [{"bottom": [0, 2, 0], "top": [0, 2, 0], "width": 0.5}]}}})",
       R"(k.json: json: pieces["hut"].ladders[0]: top is not above its bottom)"},
      {File::kit, R"({"pieces": {"hut": {"colliders": [{"size": [2, 1, 1]}]}}})",
       R"(k.json: json: pieces["hut"].colliders[0]: rotation [0, 0, 0, 0] is zero (write [0, 0, 0, 1] for none))"},
      {File::kit,
       R"({"pieces": {"hut": {"colliders": [{"size": [2, 1, 1], "rotation": [0, 0, 0, 1, 7]},
                                                   {"size": [2, 1, 1], "Rotation": [0]}]}}})",
       R"(k.json: json: pieces["hut"].colliders[1]: rotation [0, 0, 0, 0] is zero (write [0, 0, 0, 1] for none))"},
      {File::kit, R"({"pieces": {"hut": {"lights": [{"range": 1e39}]}}})",
       R"(k.json: json: pieces["hut"].lights[0].range: 1e+39 does not fit a 32-bit float)"},
      // The vehicle object.
      {File::kit, R"({"pieces": {"car": {"vehicle": "fast"}}})",
       R"(k.json: json: pieces["car"].vehicle: want an object, got string)"},
      {File::kit, R"({"pieces": {"car": {"vehicle": {"wheels": [{"left": 1}]}}}})",
       R"(k.json: json: pieces["car"].vehicle.wheels[0].left: want true or false, got number)"},
      {File::kit, R"({"pieces": {"car": {"vehicle": {"seats": [{"exits": [[1, 2, 3], [1, null, "x"]]}]}}}})",
       R"(k.json: json: pieces["car"].vehicle.seats[0].exits[1][2]: want a number, got string)"},
      {File::kit, R"({"pieces": {"car": {"vehicle": {"handling": 7}}}})",
       R"(k.json: json: pieces["car"].vehicle.handling: want a string, got number)"},
      {File::kit, R"({"pieces": {"car": {"vehicle": {"wheels": [{"radius": "big"}]}}}})",
       R"(k.json: json: pieces["car"].vehicle.wheels[0].radius: want a number, got string)"},
  };
  for (const BadForm& c : cases) {
    SCOPED_TRACE(c.text);
    korrin::Status st;
    if (c.file == File::kit) {
      world::Kit kit;
      kit.Pieces["kept"] = {};
      st = world::decodeKit(c.text, "k.json", kit);
      // Nothing of a failing file is taken in.
      EXPECT_EQ(kit.Pieces.size(), 1u);
    } else {
      std::vector<world::Placement> placed(2);
      st = world::decodeLayout(c.text, "l.json", placed);
      EXPECT_EQ(placed.size(), 2u);
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), c.error);
  }
}

world::Kit kitOf(const std::string& text);
std::vector<world::Placement> layoutOf(const std::string& text);

// An entry that can never be what its list holds stops the reading where it stands, before the rest
// of the file is built: a file of millions of them costs no more than the first. The syntax error
// after each such entry is never reached.
TEST(WorldFiles, AnEntryThatCannotBeWhatItsListHoldsStopsTheParseWhereItStands) {
  const std::string rest = R"(, {"piece": "a"}, oops)";
  const std::vector<BadForm> cases = {
      {File::layout, R"({"pieces": [{"piece": "a"}, {"at": [1, 2, 3]})" + rest,
       R"(l.json: json: pieces[1]: "piece" is missing or empty)"},
      {File::layout, R"({"other": [{}], "PIECES": [{"piece": "a"}, null)" + rest,
       "l.json: json: PIECES[1]: want an object, got null"},
      {File::kit, R"({"pieces": {"hut": {"model": "h.glb"}, "shed": {"Colliders": [{})" + rest,
       R"(k.json: json: pieces["shed"].Colliders[0]: size [0, 0, 0] is not positive)"},
      {File::kit, R"({"pieces": {"hut": {"ladders": [{"top": [0, 3, 0], "width": 0.5}, {"width": 1})" + rest,
       R"(k.json: json: pieces["hut"].ladders[1]: top is not above its bottom)"},
      {File::kit, R"({"pieces": {"hut": {"lights": [null)" + rest,
       R"(k.json: json: pieces["hut"].lights[0]: want an object, got null)"},
  };
  for (const BadForm& c : cases) {
    SCOPED_TRACE(c.text);
    korrin::Status st;
    if (c.file == File::kit) {
      world::Kit kit;
      st = world::decodeKit(c.text, "k.json", kit);
    } else {
      std::vector<world::Placement> placed;
      st = world::decodeLayout(c.text, "l.json", placed);
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), c.error);
  }
  // Lists elsewhere in the files are not the kit's or the layout's: their nulls are the files' own.
  EXPECT_EQ(kitOf(R"({"pieces": {"hut": {"extra": [null, {}]}}, "colliders": [null]})").Pieces.size(), 1u);
  EXPECT_EQ(layoutOf(R"({"pieces": [{"piece": "a", "extra": [null, {}]}], "lights": [null]})").size(), 1u);
}

world::Kit kitOf(const std::string& text) {
  world::Kit kit;
  auto st = world::decodeKit(text, "k.json", kit);
  EXPECT_TRUE(st.has_value()) << st.error().Text();
  return kit;
}

std::vector<world::Placement> layoutOf(const std::string& text) {
  std::vector<world::Placement> placed;
  auto st = world::decodeLayout(text, "l.json", placed);
  EXPECT_TRUE(st.has_value()) << st.error().Text();
  return placed;
}

TEST(WorldFiles, ArraysTakeTheirFirstNumbersAndZeroTheRest) {
  auto placed = layoutOf(
      R"({"pieces": [{"piece": "a", "at": [1, 2]}, {"piece": "a", "at": [1, 2, 3, 4]},
                     {"piece": "a", "at": [1, null, 3]}, {"piece": "a", "at": []}]})");
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(placed[0].At, (world::Vec3{1, 2, 0}));
  EXPECT_EQ(placed[1].At, (world::Vec3{1, 2, 3}));
  EXPECT_EQ(placed[2].At, (world::Vec3{1, 0, 3}));
  EXPECT_EQ(placed[3].At, (world::Vec3{0, 0, 0}));

  // Extra elements are not read, whatever they hold.
  auto kit = kitOf(
      R"({"pieces": {"hut": {"colliders": [{"size": [1, 1, 1], "rotation": [0, 0, 0, 1, 9]},
                                           {"size": [1, 1, 1], "rotation": [0, 1, 2, 3, "x"]},
                                           {"size": [1, 1, 1], "rotation": [0, 0.5]}]}}})");
  const auto& cs = kit.Pieces.at("hut").Colliders;
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[0].Rotation, (world::Quat4{0, 0, 0, 1}));
  // A rotation is used as written, not normalised (an omitted one is refused, above).
  EXPECT_EQ(cs[1].Rotation, (world::Quat4{0, 1, 2, 3}));
  EXPECT_EQ(cs[2].Rotation, (world::Quat4{0, 0.5f, 0, 0}));
}

TEST(WorldFiles, WholeTurnsOfEitherSignAndBudgets) {
  auto placed = layoutOf(
      R"({"pieces": [{"piece": "a", "turns": -1}, {"piece": "a", "turns": 5}, {"piece": "a", "turns": -0},
                              {"piece": "a", "turns": -2147483648}]})");
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(placed[0].Turns, -1);
  EXPECT_EQ(placed[1].Turns, 5);
  EXPECT_EQ(placed[2].Turns, 0);
  EXPECT_EQ(placed[3].Turns, -2147483648);
  EXPECT_EQ(kitOf(R"({"pieces": {"hut": {"budget": 12}}})").Pieces.at("hut").Budget, 12);
}

TEST(WorldFiles, KeysMatchExactlyFirstThenInAnyCase) {
  auto kit = kitOf(R"({"pieces": {
    "a": {"Model": "one.glb"},
    "b": {"MODEL": "two.glb", "kInD": "wall"},
    "e": {"model": null},
    "f": {"models": "no.glb", "extra": [1, {"x": null}], "colour": 3, "Extra": 1}
  }})");
  EXPECT_EQ(kit.Pieces.at("a").Model, "one.glb");
  EXPECT_EQ(kit.Pieces.at("b").Model, "two.glb");
  EXPECT_EQ(kit.Pieces.at("b").Kind, "wall");
  EXPECT_EQ(kit.Pieces.at("e").Model, "");  // null leaves the field as it was
  EXPECT_EQ(kit.Pieces.at("f").Model, "");  // unknown keys are skipped, repeated or not
  // Piece names are table keys: matched exactly, never folded.
  EXPECT_EQ(kitOf(R"({"pieces": {"Hut": {}, "hut": {}}})").Pieces.size(), 2u);
  // The wheel's radius and width are found by their field names in any case.
  auto car = kitOf(
      R"({"pieces": {"car": {"vehicle": {"wheels": [{"Radius": 0.3, "WIDTH": 0.2}, {"radius": 0.4, "width": 0.1}]}}}})");
  const auto& wheels = car.Pieces.at("car").Vehicle->Wheels;
  ASSERT_EQ(wheels.size(), 2u);
  EXPECT_FLOAT_EQ(wheels[0].Radius, 0.3f);
  EXPECT_FLOAT_EQ(wheels[0].Width, 0.2f);
  EXPECT_FLOAT_EQ(wheels[1].Radius, 0.4f);
}

TEST(WorldFiles, NullsAndMissingKeysLeaveZeroes) {
  auto kit = kitOf(R"({"pieces": {"a": null, "b": {"vehicle": null}, "c": {}, "d": {"vehicle": {}},
                                   "e": {"colliders": null, "lights": [{"range": 4}]}}})");
  ASSERT_EQ(kit.Pieces.size(), 5u);
  EXPECT_EQ(kit.Pieces.at("a").Model, "");  // a null piece is a zero piece
  EXPECT_EQ(kit.Pieces.at("b").Vehicle, nullptr);
  EXPECT_EQ(kit.Pieces.at("c").Vehicle, nullptr);
  ASSERT_NE(kit.Pieces.at("d").Vehicle, nullptr);  // an empty object is a vehicle all the same
  EXPECT_TRUE(kit.Pieces.at("d").Vehicle->Wheels.empty());
  EXPECT_TRUE(kit.Pieces.at("e").Colliders.empty());
  ASSERT_EQ(kit.Pieces.at("e").Lights.size(), 1u);
  EXPECT_EQ(kit.Pieces.at("e").Lights[0].Intensity, 0);
  EXPECT_EQ(kit.Pieces.at("e").Lights[0].Color, (world::Vec3{0, 0, 0}));
  EXPECT_TRUE(kitOf(R"({"pieces": {}})").Pieces.empty());
  EXPECT_TRUE(kitOf(R"({})").Pieces.empty());
  EXPECT_TRUE(kitOf("null").Pieces.empty());
  EXPECT_TRUE(layoutOf(R"({"pieces": null})").empty());
  auto placed = layoutOf(
      R"({"pieces": [{"piece": "hut", "at": null, "turns": null}, {"piece": "hut", "turns": null}]})");
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].At, (world::Vec3{0, 0, 0}));
  EXPECT_EQ(placed[0].Turns, 0);
  EXPECT_EQ(placed[1].Piece, "hut");
}

TEST(WorldFiles, AWholeKitWithAVehicleDecodesEveryField) {
  auto kit = kitOf(R"({"pieces": {
    "lamp": {"model": "world/lamp.glb", "kind": "light", "category": "The Pads", "budget": 2,
             "colliders": [{"center": [0, 1.5, 0], "size": [0.2, 3, 0.2], "rotation": [0, 0, 0, 1]}],
             "ladders": [{"bottom": [0, 0, 0.2], "top": [0, 3, 0.2], "facing": [0, 0, -1],
                          "bottomExit": [0, 0, 0.8], "topExit": [0, 3.2, -0.5], "width": 0.5}],
             "lights": [{"at": [0, 3, 0], "color": [1, 0.8, 0.5], "intensity": 2, "range": 9}]},
    "buggy": {"model": "world/buggy.glb", "category": "Vehicles", "vehicle": {
      "handling": "buggy", "centerOfMass": [0, 0.5, 0], "camera": 6,
      "chassis": [{"center": [0, 0.7, 0.05], "size": [1.8, 0.6, 3.6], "rotation": [0, 0, 0, 1]}],
      "wheels": [{"piece": "wheel_buggy", "at": [0.8, 0.35, 1.3], "radius": 0.35, "width": 0.25,
                  "left": true, "steer": true, "drive": false, "handBrake": false}],
      "seats": [{"at": [0.3, 0.4, 0], "pose": "drive", "exits": [[1.5, 0, 0], [-1.5, 0, 0]],
                 "grips": [[0.2, 1, 0.5]], "pegs": []}],
      "headlamps": [{"at": [0.5, 0.8, 1.9], "radius": 0.07}]}}
  }})");
  const world::Piece& lamp = kit.Pieces.at("lamp");
  EXPECT_EQ(lamp.Model, "world/lamp.glb");
  EXPECT_EQ(lamp.Kind, "light");
  EXPECT_EQ(lamp.Category, "The Pads");
  EXPECT_EQ(lamp.Budget, 2);
  ASSERT_EQ(lamp.Colliders.size(), 1u);
  EXPECT_EQ(lamp.Colliders[0].Size, (world::Vec3{0.2f, 3, 0.2f}));
  ASSERT_EQ(lamp.Ladders.size(), 1u);
  EXPECT_EQ(lamp.Ladders[0].Facing, (world::Vec3{0, 0, -1}));
  EXPECT_EQ(lamp.Ladders[0].TopExit, (world::Vec3{0, 3.2f, -0.5f}));
  EXPECT_FLOAT_EQ(lamp.Ladders[0].Width, 0.5f);
  ASSERT_EQ(lamp.Lights.size(), 1u);
  EXPECT_EQ(lamp.Lights[0].Color, (world::Vec3{1, 0.8f, 0.5f}));
  EXPECT_FLOAT_EQ(lamp.Lights[0].Intensity, 2);
  EXPECT_FLOAT_EQ(lamp.Lights[0].Range, 9);
  EXPECT_EQ(lamp.Vehicle, nullptr);

  ASSERT_NE(kit.Pieces.at("buggy").Vehicle, nullptr);
  const vehicle::Spec& s = *kit.Pieces.at("buggy").Vehicle;
  EXPECT_EQ(s.Handling, "buggy");
  EXPECT_EQ(s.CenterOfMass, (vehicle::Vec3{0, 0.5f, 0}));
  EXPECT_FLOAT_EQ(s.Camera, 6);
  ASSERT_EQ(s.Chassis.size(), 1u);
  EXPECT_EQ(s.Chassis[0].Size, (vehicle::Vec3{1.8f, 0.6f, 3.6f}));
  EXPECT_EQ(s.Chassis[0].Rotation, (vehicle::Quat4{0, 0, 0, 1}));
  ASSERT_EQ(s.Wheels.size(), 1u);
  EXPECT_EQ(s.Wheels[0].Piece, "wheel_buggy");
  EXPECT_EQ(s.Wheels[0].At, (vehicle::Vec3{0.8f, 0.35f, 1.3f}));
  EXPECT_FLOAT_EQ(s.Wheels[0].Radius, 0.35f);
  EXPECT_FLOAT_EQ(s.Wheels[0].Width, 0.25f);
  EXPECT_TRUE(s.Wheels[0].Left);
  EXPECT_TRUE(s.Wheels[0].Steer);
  EXPECT_FALSE(s.Wheels[0].Drive);
  ASSERT_EQ(s.Seats.size(), 1u);
  EXPECT_EQ(s.Seats[0].Pose, "drive");
  ASSERT_EQ(s.Seats[0].Exits.size(), 2u);
  EXPECT_EQ(s.Seats[0].Exits[1], (vehicle::Vec3{-1.5f, 0, 0}));
  EXPECT_EQ(s.Seats[0].Grips.size(), 1u);
  EXPECT_TRUE(s.Seats[0].Pegs.empty());
  ASSERT_EQ(s.Headlamps.size(), 1u);
  EXPECT_FLOAT_EQ(s.Headlamps[0].Radius, 0.07f);
}

TEST(WorldFiles, MutatedFilesDecodeOrFailWithTheirPathNeverHalfRead) {
  const std::string kit =
      R"({"pieces": {"lamp": {"model": "l.glb", "budget": 2, "colliders": [{"center": [0, 1, 0],
    "size": [1, 2, 1], "rotation": [0, 0, 0, 1]}], "lights": [{"at": [0, 3, 0], "color": [1, 1, 1], "range": 9}]},
    "car": {"model": "c.glb", "vehicle": {"handling": "buggy", "wheels": [{"piece": "w", "at": [1, 0.3, 1],
    "radius": 0.3, "left": true}], "seats": [{"at": [0, 0.5, 0], "pose": "drive", "exits": [[2, 0, 0]]}]}}}})";
  const std::string layout =
      R"({"pieces": [{"piece": "lamp", "at": [1, 0, 2], "turns": -1}, {"piece": "car"}]})";
  const std::string alphabet = "{}[]\",:0123456789.-eE tnulrfasxz\\\n\xff";
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  int failures = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = round % 2 == 0 ? kit : layout;
    for (std::uint32_t edits = 1 + next() % 3; edits > 0; --edits) {
      const std::size_t at = next() % text.size();
      switch (next() % 3) {
        case 0:
          text[at] = alphabet[next() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1 + next() % 4);
          break;
        default:
          text.insert(at, 1, alphabet[next() % alphabet.size()]);
          break;
      }
    }
    SCOPED_TRACE(text);
    korrin::Status st;
    if (round % 2 == 0) {
      world::Kit k;
      st = world::decodeKit(text, "k.json", k);
      if (!st) {
        EXPECT_TRUE(k.Pieces.empty());
      }
    } else {
      std::vector<world::Placement> placed;
      st = world::decodeLayout(text, "l.json", placed);
      if (!st) {
        EXPECT_TRUE(placed.empty());
      }
    }
    if (!st) {
      ++failures;
      EXPECT_TRUE(st.error().Text().starts_with(round % 2 == 0 ? "k.json: json: " : "l.json: json: "));
    }
  }
  EXPECT_GT(failures, 100);  // the mutations reach the error paths
}

std::string repeat(const std::string& part, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += part;
  return text;
}

std::string nested(const std::string& open, const std::string& close, std::size_t depth) {
  std::string text;
  text.reserve(depth * (open.size() + close.size()));
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Numbers beyond a double and deep nesting (an exception no reader catches, an overflowed stack,
// read unchecked) are errors naming the file and the place in the document.
TEST(WorldFiles, HostileNumbersAndNestingFailNamingTheFileAndThePlace) {
  const std::string digits401(401, '7');
  const std::string vehicle =
      R"({"pieces": {"car": {"vehicle": {"wheels": [{"at": [0, 0, 0], "radius": 1, "width": 1}, {"at": [1, )";
  const std::vector<BadForm> cases = {
      {File::kit, R"({"pieces": {"hut": {"lights": [{"range": 1e999}]}}})",
       "k.json: json: pieces.hut.lights[0].range: the number 1e999 is out of range"},
      {File::layout, R"({"pieces": [{"piece": "a"}, {"at": [0, -1e999]}]})",
       "l.json: json: pieces[1].at[1]: the number -1e999 is out of range"},
      {File::kit, vehicle + digits401 + "]}]}}}}",
       "k.json: json: pieces.car.vehicle.wheels[1].at[1]: the number 77777777777777777777777777777777… "
       "(401 characters) is out of range"},
      {File::kit, R"({"pieces": {"odd name": {"budget": 1E400}}})",
       R"(k.json: json: pieces["odd name"].budget: the number 1E400 is out of range)"},
      {File::layout, "1e999", "l.json: json: the number 1e999 is out of range"},
      // 100,000 levels (a stack overflow, read unbounded): the document, "pieces" and "hut" hold three of
      // the 64, and the 62nd array is refused. "extra" is no field, so its arrays are never built
      // and the place named is the key's.
      {File::kit, R"({"pieces": {"hut": {"extra": )" + nested("[", "]", 100000) + "}}}",
       "k.json: json: pieces.hut.extra: nested deeper than 64 levels"},
      {File::kit, R"({"pieces": {"hut": {"colliders": )" + nested("[", "]", 100000) + "}}}",
       "k.json: json: pieces.hut.colliders" + repeat("[0]", 61) + ": nested deeper than 64 levels"},
      {File::layout, R"({"pieces":)" + nested(R"({"a":)", "}", 64) + "}",
       "l.json: json: pieces" + repeat(".a", 63) + ": nested deeper than 64 levels"},
  };
  for (const BadForm& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    korrin::Status st;
    if (c.file == File::kit) {
      world::Kit kit;
      st = world::decodeKit(c.text, "k.json", kit);
      EXPECT_TRUE(kit.Pieces.empty());
    } else {
      std::vector<world::Placement> placed;
      st = world::decodeLayout(c.text, "l.json", placed);
      EXPECT_TRUE(placed.empty());
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), c.error);
  }
  // Exactly the bound still reads, and a tiny number is no overflow.
  EXPECT_EQ(kitOf(R"({"pieces": {"hut": {"extra": )" + nested("[", "]", 61) + "}}}").Pieces.size(), 1u);
  EXPECT_EQ(layoutOf(R"({"pieces": [{"piece": "a", "at": [1e-999, 0, 0]}]})")[0].At[0], 0.0f);
}

// A field named twice in one object, in any two spellings (a null one too), or a piece named twice,
// is refused at the second: read, one of the two would be lost, or both read past a list's budget.
TEST(WorldFiles, AKeyRepeatedInOneObjectIsRefusedNamingIt) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"pieces": {"a": {"model": "one.glb", "model": "two.glb"}}})",
       R"(k.json: json: pieces["a"].model: the member "model" is named twice in one object)"},
      {R"({"pieces": {"a": {"MODEL": "x.glb", "Model": null}}})",
       R"(k.json: json: pieces["a"].Model: the member "MODEL" is named twice in one object)"},
      {R"({"pieces": {"a": {}, "b": {}, "a": {"kind": "k"}}})",
       R"(k.json: json: pieces["a"]: the member "a" is named twice in one object)"},
      {R"({"pieces": {"car": {"vehicle": {"camera": 5}, "vehicle": {"handling": "bike"}}}})",
       R"(k.json: json: pieces["car"].vehicle: the member "vehicle" is named twice in one object)"},
      {R"({"pieces": {"car": {"vehicle": {"wheels": [{"radius": 1, "Radius": 2}]}}}})",
       R"(k.json: json: pieces["car"].vehicle.wheels[0].Radius: the member "radius" is named twice in one object)"},
      {R"({"pieces": {}, "PIECES": {}})",
       R"(k.json: json: PIECES: the member "pieces" is named twice in one object)"},
  };
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    world::Kit kit;
    auto st = world::decodeKit(text, "k.json", kit);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), line);
  }
  // Piece names are matched exactly: two that differ in case are two pieces.
  EXPECT_EQ(kitOf(R"({"pieces": {"a": {}, "A": {}}})").Pieces.size(), 2u);
}

// The files are read like assets, through korrin's bounded reader: only regular files, at most the
// reader's bound, never waiting on a FIFO or reading a device without end; its table of unreadable
// files gives its own text through both of the world's readers.
TEST(WorldFiles, OnlyRegularFilesWithinTheBoundAreRead) {
  const auto dir = korrin_test::TempDir("world_files_kinds");
  const std::string root = (dir / "assets").string();
  for (const auto& c : read_file_cases::Make(dir / "assets/world", ".json")) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "assets/world" / c.name;
    auto kit = read_file_cases::WithoutWaiting(file, [&] { return world::Load(root, "world/" + c.name); });
    // The world's files hold less than the reader's bound: their own budget is the bound said.
    std::string want = c.error;
    if (auto at = want.find(std::to_string(korrin::MaxReadBytes)); at != std::string::npos)
      want.replace(at, std::to_string(korrin::MaxReadBytes).size(), std::to_string(world::budget::KitBytes));
    static_assert(world::budget::KitBytes == world::budget::LayoutBytes);
    ASSERT_FALSE(kit.has_value());
    EXPECT_EQ(kit.error().Text(), want);
    auto layout =
        read_file_cases::WithoutWaiting(file, [&] { return world::Layout(root, "world/" + c.name); });
    ASSERT_FALSE(layout.has_value());
    EXPECT_EQ(layout.error().Text(), want);
  }
  fs::remove_all(dir);
}

TEST(WorldFiles, LoadAndLayoutReadFromTheRootAndNameThePathInErrors) {
  const auto dir = korrin_test::TempDir("world_files");
  const std::string root = (dir / "assets").string();
  worldtest::WriteText(dir / "assets/world/world.json", R"({"pieces": {"hut": {"model": "hut.glb"}}})");
  worldtest::WriteText(dir / "assets/world/town.json",
                       R"({"pieces": [{"piece": "hut", "at": [1, 2, 3], "turns": 2}]})");
  worldtest::WriteText(dir / "assets/world/bad.json", R"({"pieces": [{"turns": 0.5}]})");

  auto kit = world::Load(root, "world/world.json");
  ASSERT_TRUE(kit.has_value()) << kit.error().Text();
  EXPECT_EQ(kit->root, root);
  EXPECT_EQ(kit->Pieces.at("hut").Model, "hut.glb");
  EXPECT_TRUE(kit->Pieces.at("hut").model.IsZero());

  auto placed = world::Layout(root, "./world//town.json");
  ASSERT_TRUE(placed.has_value()) << placed.error().Text();
  ASSERT_EQ(placed->size(), 1u);
  EXPECT_EQ((*placed)[0].Turns, 2);

  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"world/none.json", root + "/world/none.json: No such file or directory"},
      {"world", root + "/world: Is a directory"},
      {"world/bad.json", root + "/world/bad.json: json: pieces[0].turns: want a whole integer, got 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto layout = world::Layout(root, c.path);
    ASSERT_FALSE(layout.has_value());
    EXPECT_EQ(layout.error().Text(), c.error);
  }
  // A layout is no kit: its "pieces" is a list.
  auto wrong = world::Load(root, "world/town.json");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Text(),
            root + "/world/town.json: json: pieces: want an object of pieces, got array");
  EXPECT_EQ(world::joinPath("assets", "world/world.json"), "assets/world/world.json");
  EXPECT_EQ(world::joinPath("", "world/../world.json"), "world.json");
  EXPECT_EQ(world::joinPath("/a/b/", "/c"), "/a/b/c");
}

// The files the game loads stop at an entry that cannot be what its list holds just as the text
// readers do: the syntax error after it is never reached, so a file of millions of such entries
// costs no more than the first.
TEST(WorldFiles, LoadedFilesStopAtTheFirstEntryTheirListCannotHold) {
  const auto dir = korrin_test::TempDir("world_files_stop");
  const std::string root = (dir / "assets").string();
  const std::string rest = R"(, {"piece": "a"}, oops)";
  const std::vector<BadForm> cases = {
      {File::layout, R"({"pieces": [{"piece": "a"}, {})" + rest,
       R"(json: pieces[1]: "piece" is missing or empty)"},
      {File::layout, R"({"pieces": [null)" + rest, "json: pieces[0]: want an object, got null"},
      {File::kit, R"({"pieces": {"hut": {"colliders": [null)" + rest,
       R"(json: pieces["hut"].colliders[0]: want an object, got null)"},
  };
  for (const BadForm& c : cases) {
    SCOPED_TRACE(c.text);
    worldtest::WriteText(dir / "assets/world/f.json", c.text);
    const std::string error = root + "/world/f.json: " + c.error;
    if (c.file == File::kit) {
      auto kit = world::Load(root, "world/f.json");
      ASSERT_FALSE(kit.has_value());
      EXPECT_EQ(kit.error().Text(), error);
    } else {
      auto layout = world::Layout(root, "world/f.json");
      ASSERT_FALSE(layout.has_value());
      EXPECT_EQ(layout.error().Text(), error);
    }
  }
}

// A collider built in code (no file can hold a non-finite number) is refused when any of its ten
// numbers is not finite, whichever field holds it; a finite one passes.
TEST(WorldFiles, AColliderWithANumberThatIsNotFiniteIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const world::Collider sound{{0, 1, 0}, {2, 2, 2}, {0, 0, 0, 1}};
  EXPECT_EQ(world::colliderFlaw(sound), "");
  for (const float bad : {nan, inf, -inf}) {
    for (int i = 0; i < 10; ++i) {
      world::Collider c = sound;
      float* numbers[] = {&c.Center[0], &c.Center[1],   &c.Center[2],   &c.Size[0],     &c.Size[1],
                          &c.Size[2],   &c.Rotation[0], &c.Rotation[1], &c.Rotation[2], &c.Rotation[3]};
      *numbers[i] = bad;
      EXPECT_EQ(world::colliderFlaw(c), "has a number that is not finite") << "number " << i << " = " << bad;
    }
  }
}

}  // namespace

// Values no field reads are never built: the reader declines them as they begin, no check sees
// anything inside them, and the members the reader wants keep their places and indices.
TEST(WorldFiles, ValuesUnderUnknownKeysAreNotBuiltAndChecksNeverSeeThem) {
  int seen = 0;
  std::vector<std::size_t> memberIndex;
  auto check = [&](std::span<const korrin::asset::JsonStep> at,
                   const korrin::asset::Json&) -> korrin::Status {
    ++seen;
    if (!at.empty() && at.back().key == "bad") return korrin::Fail(korrin::Error("saw bad"));
    if (at.size() == 1 && !at[0].element) memberIndex.push_back(at[0].index);
    return {};
  };
  auto keep = [](std::span<const korrin::asset::JsonStep> at) { return at.empty() || at[0].key != "junk"; };
  auto doc =
      korrin::asset::ParseJSON(R"({"a": 1, "junk": [{"bad": 1}, [[null]], "x"], "b": [2, 3]})", check, keep);
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  EXPECT_EQ(doc->Root().dump(), R"({"a":1,"b":[2,3]})");
  EXPECT_EQ(memberIndex, (std::vector<std::size_t>{0, 1}));  // "a" and "b": positions among kept members
  EXPECT_EQ(seen, 5);                                        // 1, 2, 3, [2, 3] and the document
  // Declined values still count toward the nesting bound, and their syntax is still read.
  std::string deep = R"({"junk": )" + std::string(70, '[') + std::string(70, ']') + "}";
  EXPECT_FALSE(korrin::asset::ParseJSON(deep, {}, keep).has_value());
  EXPECT_FALSE(korrin::asset::ParseJSON(R"({"junk": [1,, 2]})", {}, keep).has_value());
  // Without a check, the same declining holds.
  auto plain = korrin::asset::ParseJSON(R"({"junk": {"x": [1]}, "a": true})", {}, keep);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->Root().dump(), R"({"a":true})");
}
