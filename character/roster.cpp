/*
 * Maps animation states to display texts and gives each skin's clip for a state through a chain of
 * fallbacks. It also backs the roster's spawning and re-skinning. Spawn in the header picks a skin
 * through wrap, which accepts any index. It then builds the body's player with newPlayer at a
 * random idle phase. Wear instead requires a valid index and rebuilds the player from scratch.
 * Skin::clip goes through Has, so an entry with an empty name counts as missing. Default and
 * DefaultTraversal supply the tuning every spawned root gets.
 */
#include "character/roster.h"

#include <array>
#include <random>

#include "korrin/base/base.h"

namespace character {

namespace {

// The texts of the 35 animation states, in value order.
constexpr std::array<std::string_view, 35> animTexts = {"idle",
                                                        "walk",
                                                        "run",
                                                        "jump",
                                                        "running jump",
                                                        "interact",
                                                        "punch",
                                                        "punch",
                                                        "pick up",
                                                        "slide",
                                                        "roll",
                                                        "ladder climb",
                                                        "vault",
                                                        "mantle",
                                                        "wall kick",
                                                        "wall kick",
                                                        "wall kick fall",
                                                        "wall kick fall",
                                                        "wall kick landing",
                                                        "crouch",
                                                        "stand up",
                                                        "ladder exit",
                                                        "ladder entry",
                                                        "fall",
                                                        "stairs up",
                                                        "stairs down",
                                                        "drive",
                                                        "ride",
                                                        "crouch walk",
                                                        "sit down",
                                                        "sitting",
                                                        "get up",
                                                        "fix",
                                                        "talk",
                                                        "dance"};

// The starting phase of idle clips; one process-wide source so that characters spawned together
// do not move in step.
float randomPhase() {
  // Seeded once from the system's random device on first use; every later call draws from the same
  // engine, so successive spawns get different phases.
  static std::mt19937 source{std::random_device{}()};
  return std::uniform_real_distribution<float>(0.0f, 2.0f)(source);
}

}  // namespace

std::string_view String(Anim a) {
  // A value past the table, such as a cast from an unchecked integer, yields "unknown" instead of
  // reading out of bounds.
  const auto i = static_cast<std::size_t>(a);
  return i < animTexts.size() ? animTexts[i] : "unknown";
}
// Relies on enum order: by the table's order this range holds interact, both punch states and pick
// up.
bool OneShot(Anim a) { return a >= Anim::Interact && a <= Anim::PickUp; }
bool Airborne(Anim a) { return a == Anim::Jump || a == Anim::RunJump || a == Anim::Fall; }
bool Held(Anim a) { return a == Anim::Fix || a == Anim::Talk || a == Anim::Dance; }

bool Skin::Has(Anim a) const {
  // A skin without a table has no clips at all, and an entry whose name is empty counts as absent
  // too, so a table can list a state without giving it a clip.
  if (!Clips) return false;
  auto it = Clips->find(a);
  return it != Clips->end() && !it->second.Name.empty();
}

Clip Skin::clip(Anim a) const {
  // Has has already found the entry, so at() cannot throw here.
  if (Has(a)) return Clips->at(a);
  // Fallbacks recurse toward a plain state: WallFallRight with no entry tries WallFall, then Jump,
  // and Jump itself reaches the default branch, so the chain ends.
  switch (a) {
    case Anim::RunJump:
    case Anim::Fall:
    case Anim::WallFall:
      return clip(Anim::Jump);
    case Anim::PunchRight:
      return clip(Anim::Punch);
    case Anim::WallKickRight:
      return clip(Anim::WallKick);
    case Anim::WallFallRight:
      return clip(Anim::WallFall);
    default:
      break;
  }
  // The last resort looks up the idle entry directly rather than through Has, so an idle entry
  // with an empty name is still returned; with no idle entry the result is an empty Clip.
  if (Clips) {
    auto it = Clips->find(Anim::Idle);
    if (it != Clips->end()) return it->second;
  }
  return {};
}

int Roster::wrap(int skin) const {
  const int n = static_cast<int>(Skins.size());
  if (n == 0)
    korrin::Fatal("character: Roster::Spawn needs at least one skin; give the character plugin a model");
  // Taking the modulo twice makes negative indices wrap upward: with 3 skins, -1 gives (-1 % 3 +
  // 3) % 3 = 2, and 7 gives 1.
  return ((skin % n) + n) % n;
}

korrin::render::AnimationPlayer Roster::newPlayer(int s) const {
  // No bounds check here; Spawn passes an index already wrapped.
  const Skin& sk = Skins[static_cast<std::size_t>(s)];
  korrin::render::AnimationPlayer p;
  p.Animations = sk.Anims;
  p.Play(sk.clip(Anim::Idle).Name);
  // Seek comes after Play so the random offset applies to the idle clip just started.
  p.Seek(randomPhase());
  return p;
}

void Roster::Wear(State& st, korrin::render::Model3d& m, korrin::render::AnimationPlayer& p,
                  korrin::transform::Transform& tr, int skin) const {
  // Unlike Spawn, an out-of-range index is fatal here rather than wrapped.
  if (skin < 0 || skin >= static_cast<int>(Skins.size()))
    korrin::Fatalf("character: Roster::Wear of skin {} with {} skins; pass an index of Roster::Skins", skin,
                   Skins.size());
  const Skin& sk = Skins[static_cast<std::size_t>(skin)];
  st.skin = skin;
  st.Current = Anim::Idle;
  m.Model = sk.Model;
  // A new player drops every setting of the old one, such as speed, manual time and fades, before
  // the new skin's clips are attached.
  p = korrin::render::AnimationPlayer{};
  p.Animations = sk.Anims;
  p.Play(sk.clip(Anim::Idle).Name);
  // Only the scale is written; the body keeps its translation and rotation within the root.
  tr.Scale = {sk.Scale, sk.Scale, sk.Scale};
}

Character Default() {
  return {.WalkSpeed = 1.6f,
          .RunSpeed = 4.6f,
          .JumpSpeed = 4.0f,
          .Ease = 5.0f,
          .Accel = 8.0f,
          .TurnSpeed = 7.0f,
          .TurnAccel = 30.0f};
}

TraversalConfig DefaultTraversal() {
  return {.LowHeight = 0.9f,
          .SlideMin = 3.0f,
          .SlideSpeed = 6.5f,
          .SlideTime = 0.8f,
          .RollDistance = 2.0f,
          .RollTime = 0.7f,
          .LadderSpeed = 0.6f,
          .KickSpeed = 3.2f,
          .KickUp = 3.6f,
          .Guard = 0.15f,
          .KickMin = 4.0f,
          .LandDelay = 0.15f,
          .Reach = 0.3f,
          .LadderReach = 0.25f,
          .WallReach = 0.35f};
}

}  // namespace character
