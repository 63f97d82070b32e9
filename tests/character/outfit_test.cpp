// Outfit changes and what a worn outfit hides, on a two-body wardrobe built in code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/character.h"

using character::Outfit;
using character::Slot;

namespace {

// Runs f and returns the message of a korrin::Stop it throws, or the sentinel "<no stop>" when it
// returns normally, so a test can compare one string for both outcomes; any other exception still
// propagates.
std::string stopMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const korrin::Stop& s) {
    return s.what();
  }
  return "<no stop>";
}

// Builds an Item from its name, the region names it hides and the underwear names it covers; the
// wardrobe below refers to regions and underwear by these same names.
character::Item item(std::string name, std::vector<std::string> hides = {},
                     std::vector<std::string> covers = {}) {
  character::Item i;
  i.Name = std::move(name);
  i.Hides = std::move(hides);
  i.Covers = std::move(covers);
  return i;
}

// Reads all nine slots in Slot order (Face, Hair, Glasses, Mask, Top, Bottom, Outfit, Coat, Shoes,
// as the string test below lists them), so a whole outfit can be checked with one EXPECT_EQ
// against a 9-element array.
std::array<int, 9> itemsOf(const Outfit& o) {
  std::array<int, 9> out{};
  for (int s = 0; s < 9; ++s) out[std::size_t(s)] = o.Item(Slot(s));
  return out;
}

// Body 0 "Man": 2 tones, hair Short/Long, tops Shirt/Vest, bottom Pants, outfit Overall, face Beard.
// Body 1 "Woman": 1 tone, hair Long, top Vest, no outfit.
character::Wardrobe wardrobe() {
  // Mesh numbers are chosen so each source is visible in a hidden set: skin 0 and 1, bare face 2,
  // legs 3 and 4, arms 9, torso underwear 5, hips underwear 6.
  character::Wardrobe w;
  w.Bodies.resize(2);
  auto& man = w.Bodies[0];
  man.Tones.resize(2);
  man.SkinMeshes = {0, 1};
  man.FaceMeshes = {2};
  man.Regions = {{"legs", {3, 4}}, {"arms", {9}}};
  man.Underwear = {{"torso", {5}}, {"hips", {6}}};
  // Items are indexed by slot; Long is index 1 here but index 0 on the woman, which is what the
  // Rebody test relies on.
  man.Items[std::size_t(Slot::Hair)] = {item("Short"), item("Long")};
  // "wings" names no region of this body, so the shirt can hide only the arms mesh 9 through its
  // Hides list.
  man.Items[std::size_t(Slot::Top)] = {item("Shirt", {"arms", "wings"}), item("Vest")};
  // "nowhere" names no underwear, so covering it adds nothing beyond hips mesh 6.
  man.Items[std::size_t(Slot::Bottom)] = {item("Pants", {"legs"}, {"hips", "nowhere"})};
  man.Items[std::size_t(Slot::OnePiece)] = {item("Overall")};
  man.Items[std::size_t(Slot::Face)] = {item("Beard")};
  auto& woman = w.Bodies[1];
  woman.Tones.resize(1);
  woman.Items[std::size_t(Slot::Hair)] = {item("Long")};
  woman.Items[std::size_t(Slot::Top)] = {item("Vest")};
  return w;
}

// Slot 6 is OnePiece in code but prints as "Outfit"; 9 and 255 lie past the nine slots and print
// "?".
TEST(Slot, StringsFollowTheTableAndUnknownValuesShowAQuestionMark) {
  const char* want[] = {"Face", "Hair", "Glasses", "Mask", "Top", "Bottom", "Outfit", "Coat", "Shoes"};
  for (int s = 0; s < character::SlotCount; ++s) EXPECT_EQ(character::String(Slot(s)), want[s]);
  EXPECT_EQ(character::String(Slot(9)), "?");
  EXPECT_EQ(character::String(Slot(255)), "?");
}

// Item indices here are never checked against a wardrobe (Coat keeps 3); only the slot rules are
// exercised. For example, Top 0, Bottom 2, then OnePiece 1 leaves only slot 6 holding 1.
TEST(Outfit, PutKeepsOnePieceAndTopOrBottomApart) {
  struct Case {
    const char* name;
    std::vector<std::pair<Slot, int>> puts;
    std::array<int, 9> want;
  };
  const Case cases[] = {
      {"zero outfit wears nothing", {}, {-1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {"independent slots",
       {{Slot::Hair, 1}, {Slot::Shoes, 0}, {Slot::Coat, 3}},
       {-1, 1, -1, -1, -1, -1, -1, 3, 0}},
      {"one-piece takes off top and bottom",
       {{Slot::Top, 0}, {Slot::Bottom, 2}, {Slot::OnePiece, 1}},
       {-1, -1, -1, -1, -1, -1, 1, -1, -1}},
      {"top takes off the one-piece",
       {{Slot::OnePiece, 0}, {Slot::Top, 1}},
       {-1, -1, -1, -1, 1, -1, -1, -1, -1}},
      {"bottom takes off the one-piece",
       {{Slot::OnePiece, 0}, {Slot::Bottom, 0}},
       {-1, -1, -1, -1, -1, 0, -1, -1, -1}},
      {"a later put replaces", {{Slot::Hair, 0}, {Slot::Hair, 4}}, {-1, 4, -1, -1, -1, -1, -1, -1, -1}},
      {"slot outside the nine is ignored", {{Slot(9), 0}}, {-1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outfit o;
    for (auto [s, i] : c.puts) o.Put(s, i);
    EXPECT_EQ(itemsOf(o), c.want);
  }
  // Remove puts the slot back to -1, so the outfit compares equal to a default-constructed one;
  // reading a slot far outside the nine also gives -1.
  Outfit o;
  o.Put(Slot::Top, 0);
  o.Remove(Slot::Top);
  EXPECT_EQ(o, Outfit{});
  EXPECT_EQ(o.Item(Slot(200)), -1);
}

TEST(Wardrobe, WearRemovesFirstThenPutsInSlotOrderKeepingBodyAndTone) {
  character::Wardrobe w = wardrobe();
  auto& looks = w.Bodies[0].Looks;
  looks.push_back({"Everything", {0, 0, 0, 0, 1, 1, 1, 0, 0}});  // top, bottom and one-piece
  looks.push_back({"Bare head", {-1, -1, 0, 0, 2, 0, 0, 0, 0}});
  looks.push_back({"Any", {}});
  Outfit o;
  o.Tone = 1;
  o.Put(Slot::Hair, 0);
  o.Put(Slot::Face, 0);
  o.Put(Slot::Bottom, 0);
  // The starting outfit has hair 0, face 0 and bottom 0. Look 0's entries of 1 put item 0 in Top,
  // Bottom and OnePiece in slot order, so the one-piece goes on last and clears the top and
  // bottom. A 0 entry leaves face and hair as they were.
  const Outfit all = w.Wear(o, 0);
  EXPECT_EQ(itemsOf(all), (std::array<int, 9>{0, 0, -1, -1, -1, -1, 0, -1, -1}));  // the one-piece wins
  EXPECT_EQ(all.Tone, 1);
  EXPECT_EQ(all.Body, 0);
  // Look 1's -1 entries take off face and hair, its 2 puts Top item 1, and its 0 leaves bottom 0
  // on.
  const Outfit bare = w.Wear(o, 1);
  EXPECT_EQ(itemsOf(bare), (std::array<int, 9>{-1, -1, -1, -1, 1, 0, -1, -1, -1}));
  // A look with an empty entry list changes nothing, and the result compares equal to the input.
  EXPECT_EQ(w.Wear(o, 2), o);
  EXPECT_EQ(stopMessage([&] { (void)w.Wear(o, 3); }),
            "character: Wardrobe.Wear: look 3 is out of range (3 in the wardrobe)");
}

TEST(Wardrobe, LookOfFindsTheFirstLookTheOutfitSatisfies) {
  character::Wardrobe w = wardrobe();
  auto& looks = w.Bodies[0].Looks;
  looks.push_back({"Shirt, no hair", {0, -1, 0, 0, 1, 0, 0, 0, 0}});
  looks.push_back({"Shirt", {0, 0, 0, 0, 1, 0, 0, 0, 0}});
  looks.push_back({"Any", {}});
  Outfit o;
  o.Put(Slot::Top, 0);
  // A look entry of 1 stands for item 0, so Top 0 satisfies look 0, whose -1 hair entry is met by
  // the empty hair slot.
  EXPECT_EQ(w.LookOf(o), 0);
  o.Put(Slot::Hair, 1);
  EXPECT_EQ(w.LookOf(o), 1);  // −1 asks for an empty slot
  o.Put(Slot::Top, 1);
  EXPECT_EQ(w.LookOf(o), 2);  // positive entries must match exactly; all zeros match anything
  looks.pop_back();
  EXPECT_EQ(w.LookOf(o), -1);
}

// Items carry over by name: Long 1 becomes 0 and Vest 1 becomes 0. The Beard has no match on the
// woman, and Shoes 7 has no item on the man, so both slots end up empty.
TEST(Wardrobe, RebodyKeepsSameNamedItemsAndClampsTheTone) {
  character::Wardrobe w = wardrobe();
  Outfit o;
  o.Tone = 1;
  o.Put(Slot::Hair, 1);   // Long: the woman has it at index 0
  o.Put(Slot::Top, 1);    // Vest: index 0
  o.Put(Slot::Face, 0);   // Beard: she has none
  o.Put(Slot::Shoes, 7);  // out of range for the man: dropped
  const Outfit r = w.Rebody(o, 1);
  EXPECT_EQ(r.Body, 1);
  EXPECT_EQ(r.Tone, 0);  // lowered to her last tone
  EXPECT_EQ(itemsOf(r), (std::array<int, 9>{-1, 0, -1, -1, 0, -1, -1, -1, -1}));

  struct ToneCase {
    int tone, tones, want;
  };
  // Each case is a tone, the woman's tone count and the expected tone. A tone within range is kept
  // (1 of 3), one past the end drops to the last (5 of 3 gives 2), zero tones give 0, and a
  // negative tone with zero tones stays -1.
  for (const ToneCase& c : {ToneCase{1, 3, 1}, ToneCase{5, 3, 2}, ToneCase{5, 0, 0}, ToneCase{-1, 0, -1}}) {
    w.Bodies[1].Tones.resize(std::size_t(c.tones));
    Outfit t;
    t.Tone = c.tone;
    EXPECT_EQ(w.Rebody(t, 1).Tone, c.want) << c.tone << " with " << c.tones << " tones";
  }
  Outfit lost;
  lost.Body = 7;  // a wrong body index carries nothing over, without stopping
  lost.Put(Slot::Hair, 0);
  EXPECT_EQ(itemsOf(w.Rebody(lost, 0)), (std::array<int, 9>{-1, -1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(stopMessage([&] { (void)w.Rebody(o, 2); }),
            "character: Wardrobe.Rebody: body 2 is out of range (2 in the wardrobe)");
}

// A second "Short" is appended at index 2, so Find must return the earlier index 0. Matching is
// case-sensitive, and a name missing from the slot gives -1.
TEST(Wardrobe, FindTakesTheFirstMatchInTheSlot) {
  character::Wardrobe w = wardrobe();
  w.Bodies[0].Items[std::size_t(Slot::Hair)].push_back(item("Short"));
  EXPECT_EQ(w.Find(0, Slot::Hair, "Short"), 0);
  EXPECT_EQ(w.Find(0, Slot::Hair, "Long"), 1);
  EXPECT_EQ(w.Find(0, Slot::Top, "Long"), -1);
  EXPECT_EQ(w.Find(0, Slot::Hair, "short"), -1);
  EXPECT_EQ(stopMessage([&] { (void)w.Find(-1, Slot::Hair, "Short"); }),
            "character: Wardrobe.Find: body -1 is out of range (2 in the wardrobe)");
}

TEST(BodyWardrobe, WornAndHiddenFollowTheItemsInSlotOrder) {
  const character::Wardrobe w = wardrobe();
  const auto& man = w.Bodies[0];
  struct Case {
    const char* name;
    std::vector<std::pair<Slot, int>> puts;
    std::vector<Slot> worn;
    character::MeshSet hidden;
  };
  // The torso underwear (mesh 5) hidden by the shirt and the overall appears in neither item's
  // Hides or Covers lists, so it follows from the slot the item is worn in.
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"shirt hides arms and the torso underwear; a missing region hides nothing",
       {{Slot::Top, 0}},
       {Slot::Top},
       {{9, true}, {5, true}}},
      {"pants hide legs and cover hips",
       {{Slot::Bottom, 0}},
       {Slot::Bottom},
       {{3, true}, {4, true}, {6, true}}},
      {"one-piece hides the torso underwear", {{Slot::OnePiece, 0}}, {Slot::OnePiece}, {{5, true}}},
      {"face item hides the bare face",
       {{Slot::Face, 0}, {Slot::Hair, 1}},
       {Slot::Face, Slot::Hair},
       {{2, true}}},
      {"indices outside the lists are skipped", {{Slot::Hair, 2}, {Slot::Coat, 0}, {Slot::Top, -5}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outfit o;
    for (auto [s, i] : c.puts) o.Put(s, i);
    std::vector<Slot> slots;
    // worn yields entries carrying both the slot and the item itself; the check after the loop
    // reads the item's name.
    for (const auto& wi : man.worn(o)) slots.push_back(wi.slot);
    EXPECT_EQ(slots, c.worn);
    EXPECT_EQ(man.hidden(o), c.hidden);
  }
  Outfit o;
  o.Put(Slot::Hair, 1);
  EXPECT_EQ(man.worn(o).at(0).item.Name, "Long");
}

TEST(BodyWardrobe, UnlinedHoldsUncoveredMeshesBelowTheLargestCoveredOne) {
  struct Case {
    std::vector<int> skin;
    std::map<std::string, std::vector<int>> underwear;
    character::MeshSet want;
  };
  // Second case traced: skin 0 and 1 plus underwear 5 and 3 give 5 as the largest listed mesh, and
  // the unlisted meshes below it are 2 and 4. Skin {0} alone has nothing below it.
  const Case cases[] = {
      {{}, {}, {}},
      {{0, 1}, {{"torso", {5}}, {"hips", {3}}}, {{2, true}, {4, true}}},
      {{4}, {}, {{0, true}, {1, true}, {2, true}, {3, true}}},
      {{0}, {}, {}},
  };
  for (const Case& c : cases) {
    character::BodyWardrobe b;
    b.SkinMeshes = c.skin;
    b.Underwear = c.underwear;
    b.Regions = {{"beyond", {40}}};  // regions never count
    EXPECT_EQ(b.unlined(), c.want);
  }
}

}  // namespace
