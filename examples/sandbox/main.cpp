// The character sandbox: the generated man on a ground with a few obstacles, a sun and a camera that
// follows him, moved by the keyboard (WASD or arrows, Shift runs, Space jumps) or by a script.
//
//   character_sandbox --assets DIR                 plays with the keyboard until the window closes
//   character_sandbox --assets DIR --script FILE   plays a timeline at a fixed frame delta
//
// Options: --dt SECONDS (fixed frame delta, 1/60 by default in script mode), --frames N (stop after
// N frames), --trace FILE (CSV per frame: frame, position, velocity, animation state, grounded,
// hint, posed: 1 while the body shows a custom pose fitted by a rig), --shot FRAME FILE (repeatable: saves
// that frame), --hide-player (the player moves but is not drawn: the empty scene to compare shots against),
// --size WIDTHxHEIGHT (the window's size), --msaa on|off (four samples per pixel, on by default; the
// scripted test runs turn them off, since a software rasteriser more than doubles its time for them).
//
// A script has one event per line, "FRAME VERB ARGS", '#' starting a comment. Key verbs act on the
// key state right after it was sampled: "press KEY", "release KEY", "tap KEY" (pressed for one
// frame). Command verbs act on the player: "sit" (sits down where he stands), "ride" (sits astride
// where he stands, as on a motorcycle with no grips or pegs), "ride PIECE" (sits on the world kit's
// vehicle PIECE, drawn where he stands, with its seat, grips and pegs; no physics), "stand" (gets up on the
// same spot), "place X Z" (puts him standing at (X, Z), facing +Z), "outfit LOOK" (puts on look number LOOK
// of his body, or the next look for "next", as the wardrobe screen steps), "camera front" / "camera behind" /
// "camera side" (the camera faces him, follows him, or looks at his right side), "knockdown SPEED" (knocks
// him down as if hit from behind at SPEED m/s), "revive" (stands him up where he lies). "quit" ends the run.
// Keys: W A S D Q E F R C T G UP DOWN LEFT RIGHT SPACE SHIFT CTRL. New commands are one entry of
// `commands()`.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "character/character.h"
#include "examples/common/example.h"
#include "korrin/defaults/defaults.h"
#include "korrin/input/input.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "world/world.h"

namespace {

namespace render = korrin::render;
namespace transform = korrin::transform;
namespace physics = korrin::physics;
namespace input = korrin::input;
using character::Anim;

// ---- Command line and script --------------------------------------------------------------------

struct Options {
  std::string assets = "assets";
  std::string script, trace;
  std::map<int, std::string> shots;  // frame → file
  float dt = 0;                      // fixed frame delta (s); 0: the wall clock unless scripted
  int frames = 0;                    // stop after this many frames; 0: never
  bool hidePlayer = false;
  int width = 0, height = 0;  // window size; 0: the window's default
  bool msaa = true;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sandbox: %s needs a value\n", argv[i]);
        std::exit(2);
      }
      return argv[++i];
    };
    if (!std::strcmp(argv[i], "--assets"))
      o.assets = next();
    else if (!std::strcmp(argv[i], "--script"))
      o.script = next();
    else if (!std::strcmp(argv[i], "--trace"))
      o.trace = next();
    else if (!std::strcmp(argv[i], "--dt"))
      o.dt = std::strtof(next(), nullptr);
    else if (!std::strcmp(argv[i], "--frames"))
      o.frames = std::atoi(next());
    else if (!std::strcmp(argv[i], "--hide-player"))
      o.hidePlayer = true;
    else if (!std::strcmp(argv[i], "--size")) {
      if (std::sscanf(next(), "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0) {
        std::fprintf(stderr, "sandbox: --size wants WIDTHxHEIGHT\n");
        std::exit(2);
      }
    } else if (!std::strcmp(argv[i], "--msaa")) {
      const char* v = next();
      if (std::strcmp(v, "on") != 0 && std::strcmp(v, "off") != 0) {
        std::fprintf(stderr, "sandbox: --msaa wants on or off, got %s\n", v);
        std::exit(2);
      }
      o.msaa = !std::strcmp(v, "on");
    } else if (!std::strcmp(argv[i], "--shot")) {
      const int frame = std::atoi(next());
      o.shots[frame] = next();
    } else {
      std::fprintf(stderr, "sandbox: unknown option %s\n", argv[i]);
      std::exit(2);
    }
  }
  if (!o.script.empty() && o.dt <= 0) o.dt = 1.0f / 60;
  return o;
}

// One scripted event.
struct Event {
  std::string verb;
  std::vector<std::string> args;
};

// A vehicle of the world kit to sit on: its seats and the models that show it.
struct Mount {
  std::shared_ptr<const vehicle::Spec> spec;
  korrin::asset::Handle<render::Model> body;
  std::vector<korrin::asset::Handle<render::Model>> wheels;  // one per wheel the vehicle lists
};

// The timeline and the run's frame counter (resource).
struct Script {
  std::multimap<int, Event> events;     // by frame
  std::map<std::string, Mount> mounts;  // the kit's vehicles by piece name, when a script rides one
  int frame = 0;                        // frames completed
  std::vector<input::Key> untap;        // keys to release next frame
  std::vector<Event> pending;           // commands of this frame, for the player's commands system
};

const std::map<std::string, input::Key>& keyNames() {
  static const std::map<std::string, input::Key> names = {{"W", rl::KEY_W},
                                                          {"A", rl::KEY_A},
                                                          {"S", rl::KEY_S},
                                                          {"D", rl::KEY_D},
                                                          {"Q", rl::KEY_Q},
                                                          {"E", rl::KEY_E},
                                                          {"F", rl::KEY_F},
                                                          {"R", rl::KEY_R},
                                                          {"C", rl::KEY_C},
                                                          {"T", rl::KEY_T},
                                                          {"G", rl::KEY_G},
                                                          {"UP", rl::KEY_UP},
                                                          {"DOWN", rl::KEY_DOWN},
                                                          {"LEFT", rl::KEY_LEFT},
                                                          {"RIGHT", rl::KEY_RIGHT},
                                                          {"SPACE", rl::KEY_SPACE},
                                                          {"SHIFT", rl::KEY_LEFT_SHIFT},
                                                          {"CTRL", rl::KEY_LEFT_CONTROL}};
  return names;
}

// What a command may touch: the player's root and body.
struct Player {
  korrin::Entity root;
  transform::Transform* rootXf = nullptr;
  transform::Transform* bodyXf = nullptr;
  character::Seated* seated = nullptr;  // null while standing
  character::Outfit* outfit = nullptr;  // null without one
  const character::Wardrobe* wardrobe = nullptr;
  const std::map<std::string, Mount>* mounts = nullptr;
};

// Where the camera stands (resource): behind the player, or in front of him or at his right side
// looking at him.
struct CameraMode {
  bool front = false;
  bool side = false;
};

// Seats the player on the kit's vehicle `piece`, drawn with its wheels where he stands and facing
// his way, as the vehicles seat their driver: the seat's spot, its grips and pegs.
void mount(korrin::Commands& cmd, const Player& p, const std::string& piece) {
  if (p.mounts == nullptr || !p.mounts->contains(piece))
    korrin::Fatalf("sandbox: the world kit has no vehicle {:?}", piece);
  const Mount& m = p.mounts->at(piece);
  if (m.spec->Seats.empty()) korrin::Fatalf("sandbox: the vehicle {:?} has no seat", piece);
  const vehicle::SeatSpec& seat = m.spec->Seats[0];
  const rl::Vector3 c = p.rootXf->Translation;
  transform::Transform at = transform::FromXYZ(c.x, c.y - character::CapsuleHeight / 2, c.z);
  at.Rotation = rl::QuaternionFromAxisAngle(transform::Up, character::yawOf(p.bodyXf->Rotation));
  auto vec = [](vehicle::Vec3 v) { return rl::Vector3{v[0], v[1], v[2]}; };
  auto placed = [&](rl::Vector3 v) { return at.Translation + rl::Vector3RotateByQuaternion(v, at.Rotation); };
  cmd.Spawn(render::Model3d{m.body}, at);
  for (std::size_t i = 0; i < m.wheels.size() && i < m.spec->Wheels.size(); ++i) {
    const vehicle::WheelSpec& w = m.spec->Wheels[i];
    transform::Transform wt = at;
    wt.Translation = placed(vec(w.At));
    if (!w.Left)
      wt.Rotation = rl::QuaternionMultiply(
          at.Rotation, rl::QuaternionFromAxisAngle(transform::Up, std::numbers::pi_v<float>));
    cmd.Spawn(render::Model3d{m.wheels[i]}, wt);
  }
  character::Seated s;
  s.Pose = transform::FromTranslation(placed(vec(seat.At)));
  s.Pose.Rotation = at.Rotation;
  s.Anim = seat.Pose == "ride" ? Anim::Ride : Anim::Drive;
  s.Hidden = seat.Pose == "inside";
  for (const vehicle::Vec3& g : seat.Grips) s.Hands.push_back(vec(g) - vec(seat.At));
  for (const vehicle::Vec3& g : seat.Pegs) s.Feet.push_back(vec(g) - vec(seat.At));
  character::Sit(cmd, p.root, std::move(s));
}

// The player commands by verb; later behaviours add theirs here.
using Command = std::function<void(korrin::Commands&, const Player&, const std::vector<std::string>&)>;
const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"sit",
       [](korrin::Commands& cmd, const Player& p, const std::vector<std::string>&) {
         if (p.seated != nullptr) return;
         character::Seated s;
         const rl::Vector3 c = p.rootXf->Translation;
         s.Pose = transform::FromXYZ(c.x, c.y - character::CapsuleHeight / 2, c.z);
         s.Pose.Rotation = rl::QuaternionFromAxisAngle(transform::Up, character::yawOf(p.bodyXf->Rotation));
         s.Anim = Anim::SitDown;
         character::Sit(cmd, p.root, s);
       }},
      {"ride",
       [](korrin::Commands& cmd, const Player& p, const std::vector<std::string>& args) {
         if (p.seated != nullptr) return;
         if (!args.empty()) return mount(cmd, p, args[0]);
         // Astride a seat where he stands, with no grips or pegs: hands and feet go where the
         // rider's defaults put them.
         character::Seated s;
         const rl::Vector3 c = p.rootXf->Translation;
         s.Pose = transform::FromXYZ(c.x, c.y - character::CapsuleHeight / 2 + 0.35f, c.z);
         s.Pose.Rotation = rl::QuaternionFromAxisAngle(transform::Up, character::yawOf(p.bodyXf->Rotation));
         s.Anim = Anim::Ride;
         character::Sit(cmd, p.root, s);
       }},
      {"stand",
       [](korrin::Commands& cmd, const Player& p, const std::vector<std::string>&) {
         if (p.seated == nullptr) return;
         character::Stand(cmd, p.root, p.seated->Pose.Translation, character::yawOf(p.seated->Pose.Rotation));
       }},
      {"place",
       [](korrin::Commands&, const Player& p, const std::vector<std::string>& args) {
         if (p.seated != nullptr || args.size() != 2) return;
         p.rootXf->Translation = {std::strtof(args[0].c_str(), nullptr), character::CapsuleHeight / 2 + 0.01f,
                                  std::strtof(args[1].c_str(), nullptr)};
         p.bodyXf->Rotation = rl::QuaternionIdentity();
       }},
      {"outfit",
       [](korrin::Commands&, const Player& p, const std::vector<std::string>& args) {
         if (p.outfit == nullptr || p.wardrobe == nullptr || args.size() != 1) return;
         const int body = p.outfit->Body;
         if (body < 0 || std::size_t(body) >= p.wardrobe->Bodies.size()) return;
         const int n = int(p.wardrobe->Bodies[std::size_t(body)].Looks.size());
         if (n == 0) return;
         int look = 0;
         if (args[0] == "next") {
           const int current = p.wardrobe->LookOf(*p.outfit);
           look = current < 0 ? 0 : (current + 1) % n;
         } else {
           look = std::atoi(args[0].c_str());
           if (look < 0 || look >= n) {
             std::fprintf(stderr, "sandbox: outfit %s: the body has looks 0 to %d\n", args[0].c_str(), n - 1);
             return;
           }
         }
         *p.outfit = p.wardrobe->Wear(*p.outfit, look);
         std::printf("outfit: %s\n",
                     p.wardrobe->Bodies[std::size_t(body)].Looks[std::size_t(look)].Name.c_str());
       }},
      {"camera", [](korrin::Commands&, const Player&, const std::vector<std::string>&) {}},  // see `play`
      {"knockdown",
       [](korrin::Commands& cmd, const Player& p, const std::vector<std::string>& args) {
         if (args.size() != 1) return;
         const float speed = std::strtof(args[0].c_str(), nullptr);
         // Hit from behind: launched along the way he faces, a little upward as a car would.
         const rl::Vector3 ahead = rl::Vector3RotateByQuaternion({0, 0, 1}, p.bodyXf->Rotation);
         const rl::Vector3 launch{ahead.x * speed, std::min(0.15f * speed, 3.0f), ahead.z * speed};
         transform::Transform at = *p.rootXf;
         at.Rotation = p.bodyXf->Rotation;
         character::KnockDown(cmd.Entity(p.root), at, {character::LifeState::Critical, speed, {}}, launch);
       }},
      {"revive",
       [](korrin::Commands& cmd, const Player& p, const std::vector<std::string>&) {
         // The downed capsule lies about its radius above the ground.
         const rl::Vector3 c = p.rootXf->Translation;
         character::Revive(&cmd, p.root, {c.x, std::max(c.y - 0.2f, 0.0f), c.z});
       }},
  };
  return table;
}

Script load(const std::string& path) {
  Script s;
  std::ifstream in(path);
  if (!in) korrin::Fatalf("sandbox: cannot read the script {:?}", path);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    int frame;
    Event e;
    if (!(words >> frame)) continue;  // blank or comment
    if (!(words >> e.verb)) korrin::Fatalf("sandbox: {}:{}: a frame without a verb", path, n);
    for (std::string w; words >> w;) e.args.push_back(w);
    const bool keyVerb = e.verb == "press" || e.verb == "release" || e.verb == "tap";
    if (keyVerb && (e.args.size() != 1 || !keyNames().contains(e.args[0])))
      korrin::Fatalf("sandbox: {}:{}: {} needs one known key", path, n, e.verb);
    if (e.verb == "camera" &&
        (e.args.size() != 1 || (e.args[0] != "front" && e.args[0] != "behind" && e.args[0] != "side")))
      korrin::Fatalf("sandbox: {}:{}: camera needs front, behind or side", path, n);
    if (e.verb == "outfit" && e.args.size() != 1)
      korrin::Fatalf("sandbox: {}:{}: outfit needs a look number or next", path, n);
    if (!keyVerb && e.verb != "quit" && !commands().contains(e.verb))
      korrin::Fatalf("sandbox: {}:{}: unknown verb {:?}", path, n, e.verb);
    s.events.emplace(frame, std::move(e));
  }
  return s;
}

// ---- The clip table of the generated people ------------------------------------------------------

character::ClipTable people() {
  return {
      {Anim::Idle, {.Name = "Breathing Idle"}},
      {Anim::Walk, {.Name = "Walking"}},
      {Anim::Run, {.Name = "Running"}},
      {Anim::Jump, {.Name = "Jumping", .Start = 0.65f, .Land = 1.05f}},
      {Anim::RunJump, {.Name = "Running Jump", .Start = 0.13f, .Land = 0.62f}},
      {Anim::Interact, {.Name = "Interact"}},
      {Anim::Punch, {.Name = "Punching"}},
      {Anim::PunchRight, {.Name = "Punching Mirrored"}},
      {Anim::PickUp, {.Name = "Picking Up"}},
      {Anim::Slide, {.Name = "Traversal_Slide"}},
      {Anim::Roll, {.Name = "Roll"}},
      {Anim::LadderClimb, {.Name = "Traversal_Ladder"}},
      {Anim::Vault, {.Name = "Traversal_Vault"}},
      {Anim::Mantle, {.Name = "Traversal_Mantle"}},
      {Anim::WallKick, {.Name = "Traversal_WallKick"}},
      {Anim::WallKickRight, {.Name = "Traversal_WallKickRight"}},
      {Anim::WallFall, {.Name = "Traversal_WallKickFall"}},
      {Anim::WallFallRight, {.Name = "Traversal_WallKickFallRight"}},
      {Anim::WallLand, {.Name = "Traversal_WallLand"}},
      {Anim::Crouch, {.Name = "Traversal_CrouchIdle"}},
      {Anim::StandUp, {.Name = "Traversal_StandUp"}},
      {Anim::LadderExit, {.Name = "Traversal_LadderExit"}},
      {Anim::LadderEnter, {.Name = "Traversal_Ladder"}},
      {Anim::Fall, {.Name = "Traversal_Fall"}},
      {Anim::StairsUp, {.Name = "Traversal_StairsUp", .Step = 0.54f}},
      {Anim::StairsDown, {.Name = "Traversal_StairsDown", .Step = 0.527f}},
      {Anim::Drive, {.Name = "Driving_Loop"}},
      {Anim::CrouchWalk, {.Name = "Traversal_CrouchWalk"}},
      {Anim::SitDown, {.Name = "Sitting_Enter"}},
      {Anim::Sitting, {.Name = "Sitting_Idle_Loop"}},
      {Anim::SitUp, {.Name = "Sitting_Exit"}},
      {Anim::Fix, {.Name = "Fixing_Kneeling"}},
      {Anim::Talk, {.Name = "Idle_Talking_Loop"}},
      {Anim::Dance, {.Name = "Dance_Loop"}},
  };
}

// ---- Systems ------------------------------------------------------------------------------------

// Marks the camera that follows the player.
struct Follow {};

// The parkour lane at x = −10, along +Z: a corridor of two walls 1.2 m apart to kick between, a
// vault box (0.9 m high, 0.5 m deep), a mantle block (0.9 m high, 2 m deep) and a 3 m platform with
// a ladder up its front.
void parkour(korrin::Commands& cmd, korrin::asset::Assets<render::Mesh>& m,
             korrin::asset::Assets<render::StandardMaterial>& mat) {
  auto concrete = mat.Add({{150, 150, 158, 255}, {}, false, {}});
  auto brick = mat.Add({{168, 92, 70, 255}, {}, false, {}});
  auto wood = mat.Add({{120, 84, 48, 255}, {}, false, {}});
  struct Block {
    rl::Vector3 at, size;
    korrin::asset::Handle<render::StandardMaterial> material;
  };
  for (const Block& b :
       {Block{{-11.1f, 1.5f, 6}, {1, 3, 5}, brick}, Block{{-8.9f, 1.5f, 6}, {1, 3, 5}, brick},
        Block{{-10, 0.45f, 13.25f}, {2, 0.9f, 0.5f}, concrete},
        Block{{-10, 0.45f, 19}, {2, 0.9f, 2}, concrete}, Block{{-10, 1.5f, 27}, {3, 3, 4}, concrete}}) {
    auto box = m.Add({render::NewMesh(example::Box(b.size.x, b.size.y, b.size.z))});
    cmd.Spawn(physics::Static, physics::Cuboid(b.size.x, b.size.y, b.size.z), render::Mesh3d{box},
              render::MeshMaterial3d{b.material}, transform::FromTranslation(b.at));
  }
  // The ladder: its climbing line runs 0.35 m in front of the platform's face (z = 25); rails and
  // rungs are drawn against the face and take no part in the physics.
  cmd.Spawn(character::Ladder{.Bottom = {-10, 0, 24.65f},
                              .Top = {-10, 3, 24.65f},
                              .Facing = {0, 0, 1},
                              .BottomExit = {-10, 0.02f, 24},
                              .TopExit = {-10, 3.03f, 25.6f},
                              .Width = 0.45f,
                              .RungSpacing = 0.3f});
  auto rail = m.Add({render::NewMesh(example::Box(0.05f, 3.4f, 0.05f))});
  auto rung = m.Add({render::NewMesh(example::Box(0.45f, 0.04f, 0.04f))});
  for (float x : {-10.25f, -9.75f})
    cmd.Spawn(render::Mesh3d{rail}, render::MeshMaterial3d{wood}, transform::FromXYZ(x, 1.7f, 24.94f));
  for (int i = 1; i <= 10; ++i)
    cmd.Spawn(render::Mesh3d{rung}, render::MeshMaterial3d{wood},
              transform::FromXYZ(-10, 0.3f * static_cast<float>(i), 24.94f));
}

void setup(korrin::Commands* cmd, korrin::Res<character::Roster>* roster,
           korrin::Res<korrin::asset::Assets<render::Mesh>>* meshes,
           korrin::Res<korrin::asset::Assets<render::StandardMaterial>>* materials,
           korrin::Res<character::Wardrobe>* wardrobe, korrin::asset::Loader<render::Model>* models,
           korrin::Res<korrin::asset::Settings>* settings, korrin::Res<Script>* script) {
  auto& m = *meshes->Get();
  auto& mat = *materials->Get();
  auto ground = m.Add({render::NewMesh(example::Box(120, 0.2f, 120))});
  auto grass = mat.Add({{118, 150, 92, 255}, {}, false, {}});
  auto stone = mat.Add({{176, 160, 140, 255}, {}, false, {}});
  cmd->Spawn(render::Camera3d{}, Follow{},
             transform::FromXYZ(0, 2.2f, -5).LookingAt({0, 1, 0}, transform::Up));
  cmd->Spawn(render::DirectionalLight{{255, 244, 214, 255}, 1},
             transform::FromXYZ(0, 0, 0).LookingAt({-0.4f, -1, 0.5f}, transform::Up));
  cmd->Spawn(physics::Static, physics::Cuboid(120, 0.2f, 120), render::Mesh3d{ground},
             render::MeshMaterial3d{grass}, transform::FromXYZ(0, -0.1f, 0));
  struct Block {
    rl::Vector3 at, size;
  };
  // Crates and a low wall beside the running track (the track runs along +Z from the origin), and a
  // tall plain wall to lean on to its left (face at x = 5).
  for (const Block& b : {Block{{-2.5f, 0.5f, 4}, {1, 1, 1}}, Block{{2.8f, 0.35f, 9}, {1.4f, 0.7f, 1.4f}},
                         Block{{-3, 0.6f, 15}, {4, 1.2f, 0.4f}}, Block{{3, 0.5f, 22}, {1, 1, 1}},
                         Block{{5.2f, 1.3f, 3}, {0.4f, 2.6f, 5}}}) {
    auto box = m.Add({render::NewMesh(example::Box(b.size.x, b.size.y, b.size.z))});
    cmd->Spawn(physics::Static, physics::Cuboid(b.size.x, b.size.y, b.size.z), render::Mesh3d{box},
               render::MeshMaterial3d{stone}, transform::FromTranslation(b.at));
  }
  parkour(*cmd, m, mat);
  // The kit's vehicles, for riding on; a script that rides none runs without the kit.
  bool rides = false;
  for (const auto& [frame, e] : script->Get()->events) rides = rides || (e.verb == "ride" && !e.args.empty());
  if (rides) {
    auto kit = world::Load(settings->Get()->Root, "world/world.json");
    if (!kit) korrin::Fatalf("sandbox: {}", kit.error().Text());
    for (const auto& [name, piece] : kit->Pieces) {
      if (!piece.Vehicle) continue;
      Mount mt{piece.Vehicle, models->MustLoad(piece.Model), {}};
      for (const vehicle::WheelSpec& w : piece.Vehicle->Wheels)
        mt.wheels.push_back(kit->Pieces.contains(w.Piece) ? models->MustLoad(kit->Pieces.at(w.Piece).Model)
                                                          : korrin::asset::Handle<render::Model>{});
      script->Get()->mounts.emplace(name, std::move(mt));
    }
  }
  // The player's starting outfit: short hair, T-shirt, cargo pants, white trainers.
  character::Outfit start;
  if (const character::Wardrobe* w = wardrobe->TryGet(); w != nullptr && !w->Bodies.empty()) {
    const std::pair<character::Slot, const char*> items[] = {{character::Slot::Hair, "Short"},
                                                             {character::Slot::Top, "T-shirt"},
                                                             {character::Slot::Bottom, "Cargo pants"},
                                                             {character::Slot::Shoes, "White trainers"}};
    for (auto [slot, name] : items)
      if (const int i = w->Find(0, slot, name); i >= 0) start.Put(slot, i);
  }
  roster->Get()->Spawn(*cmd, 0, {0, 0, 0}, korrin::C(character::Player{}), korrin::C(start));
}

// Writes the timeline's key events into the key state right after it was sampled.
void play(korrin::Res<Script>* script, korrin::Res<input::ButtonInput<input::Key>>* keys,
          korrin::Res<korrin::AppExit>* exit, korrin::Res<CameraMode>* camera) {
  Script& s = *script->Get();
  input::ButtonInput<input::Key>& k = *keys->Get();
  for (input::Key key : s.untap) k.Release(key);
  s.untap.clear();
  auto [from, to] = s.events.equal_range(s.frame);
  for (auto it = from; it != to; ++it) {
    const Event& e = it->second;
    if (e.verb == "press" || e.verb == "tap") k.Press(keyNames().at(e.args[0]));
    if (e.verb == "tap") s.untap.push_back(keyNames().at(e.args[0]));
    if (e.verb == "release") k.Release(keyNames().at(e.args[0]));
    if (e.verb == "quit") exit->Get()->Requested = true;
    if (e.verb == "camera") *camera->Get() = {.front = e.args[0] == "front", .side = e.args[0] == "side"};
    if (commands().contains(e.verb)) s.pending.push_back(e);
  }
}

// Runs this frame's player commands.
void command(korrin::Res<Script>* script, korrin::Commands* cmd,
             korrin::Query1Where<transform::Transform, korrin::With<character::Player>>* players,
             korrin::Query1Where<transform::Transform, korrin::With<character::Body>>* bodies,
             korrin::Query1Where<character::Seated>* seated, korrin::Hierarchy* hierarchy,
             korrin::Query1Where<character::Outfit>* outfits, korrin::Res<character::Wardrobe>* wardrobe) {
  Script& s = *script->Get();
  if (s.pending.empty()) return;
  Player p;
  players->Each([&](korrin::Entity e, transform::Transform* xf) {
    p.root = e;
    p.rootXf = xf;
  });
  bodies->Each([&](korrin::Entity b, transform::Transform* xf) {
    if (hierarchy->Parent(b).first == p.root) p.bodyXf = xf;
  });
  if (p.rootXf != nullptr && p.bodyXf != nullptr) {
    if (auto [st, ok] = seated->Get(p.root); ok) p.seated = st;
    if (auto [o, ok] = outfits->Get(p.root); ok) p.outfit = o;
    p.wardrobe = wardrobe->TryGet();
    p.mounts = &s.mounts;
    for (const Event& e : s.pending) commands().at(e.verb)(*cmd, p, e.args);
  }
  s.pending.clear();
}

// Keeps the camera behind and above the player's drawn position, and tells the characters where
// it looks.
void follow(korrin::Query2Where<transform::Transform, character::MotionSamples,
                                korrin::With<character::Player>>* players,
            korrin::Query1Where<transform::Transform, korrin::With<Follow>>* cameras,
            korrin::Res<korrin::FixedTime>* fixed, korrin::Res<character::View>* view,
            korrin::Query1Where<transform::Transform, korrin::With<character::Body>>* bodies,
            korrin::Hierarchy* hierarchy, korrin::Res<CameraMode>* mode,
            korrin::Query1Where<character::Seated>* seated) {
  players->Each([&](korrin::Entity root, transform::Transform* xf, character::MotionSamples* m) {
    rl::Vector3 c = m->Position(xf->Translation, fixed->Get()->Overstep());
    // Seated on a vehicle: the seat is the centre, and the side view stands back to show it whole.
    const auto [seat, riding] = seated->Get(root);
    if (riding) c = seat->Pose.Translation + rl::Vector3{0, 0.3f, 0};
    float yaw = 0;  // the way the body faces (model +Z turned about Y)
    bodies->Each([&](korrin::Entity b, transform::Transform* bx) {
      if (hierarchy->Parent(b).first == root) yaw = character::yawOf(bx->Rotation);
    });
    const bool front = mode->Get()->front;
    const bool side = mode->Get()->side;
    cameras->Each([&](korrin::Entity, transform::Transform* cam) {
      if (side) {
        // From his right, 3 m out at chest height: his profile and whatever he leans on.
        const rl::Vector3 r{-std::cos(yaw), 0, std::sin(yaw)};
        const float out = riding ? 3.6f : 3.0f;
        *cam = transform::FromXYZ(c.x + r.x * out, c.y + 0.3f, c.z + r.z * out)
                   .LookingAt({c.x, c.y, c.z}, transform::Up);
      } else if (front) {
        // Face to face, 3 m out, a little above the chest: the whole figure fills the frame.
        const rl::Vector3 f{std::sin(yaw), 0, std::cos(yaw)};
        *cam = transform::FromXYZ(c.x + f.x * 3.0f, c.y + 0.25f, c.z + f.z * 3.0f)
                   .LookingAt({c.x, c.y + 0.05f, c.z}, transform::Up);
      } else {
        *cam =
            transform::FromXYZ(c.x, c.y + 1.0f, c.z - 4.2f).LookingAt({c.x, c.y + 0.1f, c.z}, transform::Up);
      }
      const rl::Vector3 f{c.x - cam->Translation.x, 0, c.z - cam->Translation.z};
      // The side camera turns with him; the keys keep steering as seen from behind.
      view->Get()->Forward = side ? rl::Vector3{0, 0, 1} : f;
    });
  });
}

// Hides the player's body and what he wears when the run shows the empty scene: a garment left
// standing would count as scene, and only the skin between the clothes as the figure.
void hide(
    korrin::Commands* cmd,
    korrin::Query0Where<korrin::And<korrin::With<character::Body>, korrin::Without<render::Hidden>>>* bodies,
    korrin::Query0Where<korrin::And<korrin::With<character::Garment>, korrin::Without<render::Hidden>>>*
        garments) {
  bodies->Each([&](korrin::Entity b) { cmd->Entity(b).Insert(render::Hidden{}); });
  garments->Each([&](korrin::Entity g) { cmd->Entity(g).Insert(render::Hidden{}); });
}

// One CSV line per frame, after everything of the frame ran.
struct Trace {
  std::FILE* out = nullptr;
  ~Trace() {
    if (out != nullptr) std::fclose(out);
  }
};

std::string csvText(std::string_view s) {
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

void trace(
    korrin::Res<Script>* script, korrin::Res<Trace>* out,
    korrin::Query2Where<transform::Transform, character::Traversal, korrin::With<character::Player>>* players,
    korrin::Query1Where<physics::CharacterController>* controllers,
    korrin::Query2Where<character::State, render::AnimationPlayer, korrin::With<character::Body>>* bodies,
    korrin::Hierarchy* hierarchy) {
  Trace& t = *out->Get();
  if (t.out == nullptr) return;
  players->Each([&](korrin::Entity root, transform::Transform* xf, character::Traversal* tr) {
    rl::Vector3 v{};
    bool grounded = false;
    if (auto [cc, ok] = controllers->Get(root); ok) {
      v = cc->Velocity;
      grounded = cc->Grounded;
    }
    Anim a = Anim::Idle;
    bool posed = false;
    bodies->Each([&](korrin::Entity b, character::State* st, render::AnimationPlayer* player) {
      if (hierarchy->Parent(b).first != root) return;
      a = st->Current;
      posed = !player->Pose.empty();
    });
    const rl::Vector3 p = xf->Translation;
    std::fprintf(t.out, "%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%s,%d,%s,%d\n", script->Get()->frame, p.x, p.y, p.z,
                 v.x, v.y, v.z, csvText(character::String(a)).c_str(), grounded ? 1 : 0,
                 csvText(tr->Hint).c_str(), posed ? 1 : 0);
  });
}

// Saves the requested frames, counts frames and ends the run after `frames` of them.
void count(const Options& o, korrin::Res<Script>* script, korrin::Res<korrin::AppExit>* exit) {
  Script& s = *script->Get();
  if (auto it = o.shots.find(s.frame); it != o.shots.end()) {
    if (rl::TakeScreenshot(it->second.c_str())) std::printf("screenshot: %s\n", it->second.c_str());
  }
  ++s.frame;
  if (o.frames > 0 && s.frame >= o.frames) exit->Get()->Requested = true;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  return example::Run([&](korrin::App& app) {
    app.InsertResource(render::Shadows{2048, 25, 0, 0}, render::ClearColor{{150, 180, 205, 255}});
    korrin::defaults::Config cfg;
    cfg.Window.Title = "character sandbox";
    cfg.Window.MSAA = opt.msaa;
    cfg.Window.Width = opt.width;
    cfg.Window.Height = opt.height;
    if (opt.dt > 0) cfg.Window.TargetFPS = -1;  // fixed delta: no frame cap
    cfg.AssetRoot = opt.assets;
    character::Plugin people;
    people.Models = {{"characters/man.glb", ::people(), 1}};
    people.Wardrobe = "characters/wardrobe.json";
    app.AddPlugins(korrin::defaults::Plugins(cfg), physics::Plugin{}, std::move(people));

    Script script = opt.script.empty() ? Script{} : load(opt.script);
    auto traceFile = std::make_shared<Trace>();
    if (!opt.trace.empty()) {
      traceFile->out = std::fopen(opt.trace.c_str(), "w");
      if (traceFile->out == nullptr) korrin::Fatalf("sandbox: cannot write the trace {:?}", opt.trace);
      std::fprintf(traceFile->out, "frame,x,y,z,vx,vy,vz,anim,grounded,hint,posed\n");
    }
    app.InsertResource(std::move(script), korrin::R(traceFile), CameraMode{});
    if (!opt.script.empty()) app.InsertResource(input::Settings{.Manual = true});

    app.AddSystems(korrin::Startup, korrin::Fn8<setup>());
    app.AddSystems(korrin::PreUpdate, korrin::Fn4<play>().After(input::Sample));
    app.AddSystems(korrin::Update, korrin::Fn8<command>().Before(character::Input),
                   korrin::Fn8<follow>().Before(character::Input));
    if (opt.hidePlayer) app.AddSystems(korrin::Update, korrin::Fn3<hide>());
    app.AddSystems(korrin::Last, korrin::Fn6<trace>());
    auto counter = korrin::Fn2([o = opt](korrin::Res<Script>* s, korrin::Res<korrin::AppExit>* e) {
                     count(o, s, e);
                   }).Named("sandbox.count");
    app.AddSystems(korrin::Render, counter.InSet(render::Draw2D));

    if (opt.dt > 0) {
      const auto dt = std::chrono::nanoseconds(static_cast<long long>(opt.dt * 1e9));
      app.SetRunner([dt](korrin::App& a) {
        try {
          korrin::window::open(a.World.Resource<korrin::window::Window>()->cfg);
          while (!a.ShouldExit()) a.Tick(dt);
        } catch (...) {
          a.Cleanup();
          rl::CloseWindow();
          throw;
        }
        a.Cleanup();
        rl::CloseWindow();
      });
    }
  });
}
