/*
 * Names the animation clips and people models loaded at start-up, and checks that each required
 * asset exists as a regular file before anything is read. makehuman builds its clip table once,
 * and people gives that table to both models. requiredFiles derives its paths from people plus the
 * wardrobe file, so adding a model adds its file to the check. Each accessor returns a reference
 * to a function-local static built on its first call.
 */
#include "game/people/people.h"

#include <filesystem>
#include <system_error>

namespace game {

using character::Anim;
using character::Clip;

const character::ClipTable& makehuman() {
  // The immediately invoked lambda fills the table once; later calls return the same object.
  static const character::ClipTable table = [] {
    auto plain = [](const char* name) { return Clip{name}; };
    character::ClipTable t;
    t[Anim::Idle] = plain("Breathing Idle");
    t[Anim::Walk] = plain("Walking");
    t[Anim::Run] = plain("Running");
    t[Anim::Jump] = Clip{"Jumping", 0.65f, 1.05f};
    t[Anim::RunJump] = Clip{"Running Jump", 0.13f, 0.62f};
    t[Anim::Interact] = plain("Interact");
    t[Anim::Punch] = plain("Punching");
    t[Anim::PunchRight] = plain("Punching Mirrored");
    t[Anim::PickUp] = plain("Picking Up");
    t[Anim::Slide] = plain("Traversal_Slide");
    t[Anim::Roll] = plain("Roll");
    t[Anim::LadderClimb] = plain("Traversal_Ladder");
    t[Anim::Vault] = plain("Traversal_Vault");
    t[Anim::Mantle] = plain("Traversal_Mantle");
    t[Anim::WallKick] = plain("Traversal_WallKick");
    t[Anim::WallKickRight] = plain("Traversal_WallKickRight");
    t[Anim::WallFall] = plain("Traversal_WallKickFall");
    t[Anim::WallFallRight] = plain("Traversal_WallKickFallRight");
    t[Anim::WallLand] = plain("Traversal_WallLand");
    t[Anim::Crouch] = plain("Traversal_CrouchIdle");
    t[Anim::StandUp] = plain("Traversal_StandUp");
    t[Anim::LadderExit] = plain("Traversal_LadderExit");
    // Entering a ladder reuses the climbing clip.
    t[Anim::LadderEnter] = plain("Traversal_Ladder");
    t[Anim::Fall] = plain("Traversal_Fall");
    // The stairs clips differ from plain ones only in Step, which is set after construction.
    Clip up = plain("Traversal_StairsUp");
    up.Step = 0.54f;
    t[Anim::StairsUp] = up;
    Clip down = plain("Traversal_StairsDown");
    down.Step = 0.527f;
    t[Anim::StairsDown] = down;
    t[Anim::Drive] = plain("Driving_Loop");
    t[Anim::CrouchWalk] = plain("Traversal_CrouchWalk");
    t[Anim::SitDown] = plain("Sitting_Enter");
    t[Anim::Sitting] = plain("Sitting_Idle_Loop");
    t[Anim::SitUp] = plain("Sitting_Exit");
    t[Anim::Fix] = plain("Fixing_Kneeling");
    t[Anim::Talk] = plain("Idle_Talking_Loop");
    t[Anim::Dance] = plain("Dance_Loop");
    return t;
  }();
  return table;
}

const std::vector<character::Model>& people() {
  static const std::vector<character::Model> list = {{"characters/man.glb", makehuman(), 1},
                                                     {"characters/woman.glb", makehuman(), 1}};
  return list;
}

const std::vector<std::string>& requiredFiles() {
  // The world kit and layout are read first thing by `fixedLamps`, whose readers name a missing
  // file themselves.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> all;
    for (const character::Model& m : people()) all.push_back(m.Path);
    all.emplace_back(wardrobeFile);
    return all;
  }();
  return files;
}

// Files are checked in requiredFiles order (man, woman, then wardrobe), and the first failure ends
// the check.
korrin::Status checkAssets(const std::string& root) {
  namespace fs = std::filesystem;
  for (const std::string& f : requiredFiles()) {
    const fs::path p = fs::path(root) / f;
    // Only a missing file is "no such file"; a folder, a FIFO or a device in its place, or a
    // folder that cannot be searched, is named for what it is.
    std::error_code ec;
    // The error_code overload does not throw, so every failure is turned into a Status below.
    const fs::file_status st = fs::status(p, ec);
    // not_found is tested before ec, so a missing file gets its own wording instead of the
    // system's message.
    if (st.type() == fs::file_type::not_found)
      return korrin::Fail(korrin::Errorf("game: {}: no such file", p.string()));
    if (ec) return korrin::Fail(korrin::Errorf("game: {}: {}", p.string(), ec.message()));
    if (st.type() == fs::file_type::directory)
      return korrin::Fail(korrin::Errorf("game: {}: is a folder, not a file", p.string()));
    if (st.type() != fs::file_type::regular)
      return korrin::Fail(korrin::Errorf("game: {}: not a regular file", p.string()));
  }
  // A default Status is returned only when every file passed.
  return {};
}

}  // namespace game
