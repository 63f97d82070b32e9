// velmora-harness: drives the game from a script, for tests.
//
//   velmora-harness SCRIPT [--out DIR] [--size WxH] [--shadow-map N] [--msaa on|off] [--clock fixed|wall]
//
// --size and --shadow-map shrink the window and the sun's shadow map, and --msaa off draws one
// sample per pixel in place of the game's four: the suites check the game's state, and a software
// rasteriser pays for every sample of all three (four samples more than double its time per frame).
//
// Builds the same application as the game, opens its window and runs it frame by frame with a
// fixed delta of 1/60 s; --clock wall gives each frame the time it really took, as the game's own
// loop does, so the fixed steps per frame show what the frame rate costs (performance runs). Input comes from
// the script only: the devices are not sampled, and the script's keys, buttons, pointer and wheel are written
// into the input resources right after the sampling step of each frame. One command per line ('#' starts a
// comment):
//
//   frames N        run N frames
//   start           begin in play, as long after Play was pressed: the title page comes off with no
//                  stamp and no falling sheet; runs one frame (for scripts that do not test the title)
//   key K           tap K: held for one frame, released in the next
//   hold K N        hold K for N frames, then release it
//   down K          press K and keep it held (with any other keys held) until `up K`; runs no
//                  frame: the press lands with the next frame that any command runs
//   up K            release a key held by `down`; runs no frame either
//   type TEXT       tap the key of every character of TEXT in turn
//   text TEXT       type the characters of TEXT (UTF-8) in one frame, as the window's text input
//                  delivers them (the identity form's fields take these)
//   mouse X Y       move the pointer to (X, Y) in one frame
//   click           tap the left mouse button
//   wheel N         turn the wheel by N in one frame
//   shot FILE [holes]   run one frame and save its picture to FILE (under --out); the state's "shot"
//                  then holds the picture's file, its pixels seen more than 2° below the horizon
//                  ("below") and the share of those that show the clear colour, that is no
//                  ground at all ("sky", [0, 1]), and the sky
//                  band more than 5° above the horizon ("band": pixels, mean r, g, b and luma,
//                  spread of the luma, sparks brighter than the mean by 40 or more); dumps
//                  also hold the sky (hour, dusk, night, storm, forced, lights; painted: true once
//                  the dome shows a paint of the world's own hour, false while it shows the start-up
//                  one). The sky dome
//                  fills the picture below the horizon too, so only with "holes" does "sky" see a
//                  hole in the ground: that frame is drawn with every body of the sky hidden and
//                  the clear colour pure magenta, which nothing in the world shows
//   dump FILE       write the game's state as JSON to FILE (under --out; "-" is standard output):
//                  menu (top, bottom, stack, focus, stamp), player (found, position, feet,
//                  fromArrival, grounded, height, seated, hold, anim, health (state 0 upright,
//                  1 critical, 2 dead; impact in m/s)), prompt (key, text), vehicle (driving;
//                  name, speed, gear, rpm (engine speed, rev/min), headlamps, lampsLit while
//                  driving), hud (the driving
//                  read-out's speed, gear, label and headlamp texts while driving), contract
//                  (found; state, debt, balance, ongoing, completed, credited, offer, delivery,
//                  receipt of the top page), camera (position, forward, target: the point it looks
//                  at, targetGap: the target's distance from the driven vehicle; yaw, pitch, still,
//                  distance), switches (the test panel's shown and each switch's setting by name;
//                  crowd: enabled, population, live, editing), map (marked, dest, at, zoom; shown: the
//                  destination the HUD shows, with its goal), and since: what happened over the frames since
//                  the previous dump (frames; cpuMs, the main thread's processor time of every frame;
//                  cpuMeanMs, cpuMaxMs, wallMeanMs; targetGapMax, the largest targetGap of a frame
//                  spent driving, -1 for none; in the written file also fixedSteps, the fixed steps
//                  of every frame, and scheduleMs, per schedule the main thread's processor time
//                  of every frame, 0 in a frame it did not run), and memory (the harness's resident
//                  memory now, rssKiB, its anonymous part, anonKiB, its peak so far, peakKiB, the
//                  heap's bytes in use, heapKiB, and those it holds from the system, mallocKiB; in
//                  the written file only)
//   play SECONDS    run frames for SECONDS of wall time
//   warp X Y Z      put the player's feet at (X, Y, Z), standing still; Y may be "ground": then
//                  the feet land on the height the ground's colliders follow there and the cameras
//                  move along by the same horizontal offset, as a teleport does
//                  "warp offer" and "warp delivery" put the feet on the contract's offer or
//                  delivery point
//   residents N     write N residents into the residents' list, on a spiral around the player's
//                  feet (8 m out, 1.4 m more per square root of the index, the golden angle
//                  apart), standing on the ground, then run one frame; the state's "residents"
//                  holds the list's size ("count") and how many have a body ("near")
//   approach PIECE  put the player where the first usable spot of PIECE is offered (in front of
//                  a seat, at a work spot or bell), facing it
//   ram SPEED       send the nearest driverless vehicle at the player: put 4 m away (beside the
//                  player, on the player's level) and moving at SPEED m/s straight at them
//   expect PATH OP VALUE   check a value of the state (OP: == != < <= > >= in); numbers compare
//                  with a tolerance of 1e-4 for == and !=; "in" takes choices split by '|';
//                  PATH is dotted, array items by number; a VALUE "@NAME" is a remembered value
//   remember NAME PATH     keep the state's value at PATH now, for a later "expect ... @NAME"
//   wait SECONDS PATH OP VALUE   run frames until the expectation holds, at most SECONDS of wall
//                  time (background work such as the network runs in real time); fails otherwise
//
// Exit status: 0 when every expectation held, 1 when one failed or the game stopped, 2 for a
// script that cannot be read.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "character/entity.h"
#include "character/wardrobe.h"
#include "game/camera.h"
#include "game/crowd/residents.h"
#include "game/env/daylight.h"
#include "game/env/sky.h"
#include "game/env/terrain.h"
#include "game/env/weather.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/identity_panel/identity_panel.h"
#include "game/paper/contract.h"
#include "game/paper/maps.h"
#include "game/paper/menu.h"
#include "game/screens.h"
#include "game/setup.h"
#include "game/testmode.h"
#include "game/uses.h"
#include "korrin/input/input.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/core.h"
#include "korrin/render/frame.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "shading/shading.h"
#include "vehicle/plugin.h"

// Adds the identity panel's state under "menu.identity" (identity_state.cpp).
void addIdentityState(korrin::App& app, nlohmann::json* out);

namespace {

namespace fs = std::filesystem;
namespace input = korrin::input;
using json = nlohmann::json;

// ---- Keys ---------------------------------------------------------------------------------------

int keyNamed(std::string name) {
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, int> named = {{"space", rl::KEY_SPACE},
                                                   {"escape", rl::KEY_ESCAPE},
                                                   {"esc", rl::KEY_ESCAPE},
                                                   {"enter", rl::KEY_ENTER},
                                                   {"tab", rl::KEY_TAB},
                                                   {"backspace", rl::KEY_BACKSPACE},
                                                   {"up", rl::KEY_UP},
                                                   {"down", rl::KEY_DOWN},
                                                   {"left", rl::KEY_LEFT},
                                                   {"right", rl::KEY_RIGHT},
                                                   {"shift", rl::KEY_LEFT_SHIFT},
                                                   {"ctrl", rl::KEY_LEFT_CONTROL},
                                                   {"alt", rl::KEY_LEFT_ALT},
                                                   {"f1", rl::KEY_F1},
                                                   {"f3", rl::KEY_F3},
                                                   {"f5", rl::KEY_F5},
                                                   {"f6", rl::KEY_F6},
                                                   {"f7", rl::KEY_F7},
                                                   {"f8", rl::KEY_F8},
                                                   {"f9", rl::KEY_F9},
                                                   {"minus", rl::KEY_MINUS},
                                                   {"period", rl::KEY_PERIOD},
                                                   {"comma", rl::KEY_COMMA}};
  if (auto it = named.find(name); it != named.end()) return it->second;
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return rl::KEY_A + (c - 'a');
    if (c >= '0' && c <= '9') return rl::KEY_ZERO + (c - '0');
    if (c == ' ') return rl::KEY_SPACE;
    if (c == '.') return rl::KEY_PERIOD;
    if (c == '-') return rl::KEY_MINUS;
    if (c == '@') return rl::KEY_TWO;
  }
  return 0;
}

// ---- Input of the next frame --------------------------------------------------------------------

// What the script puts into the input resources at the next frame's sampling.
struct scripted {
  std::vector<int> press, release;
  std::vector<int> pressButtons, releaseButtons;
  rl::Vector2 position{};
  rl::Vector2 delta{};
  float wheel = 0;
  std::string shot;                 // a picture to take in this frame
  bool holes = false;               // the frame is drawn without the sky, on a magenta clear colour
  std::optional<rl::Vector3> warp;  // feet position to put the player at
  bool carry = false;               // the cameras move along with the warp
  std::string approach;             // piece whose first spot the player is put at
  float ram = 0;                    // speed of a vehicle sent at the player (m/s); 0 for none
  std::vector<char32_t> chars;      // characters typed in this frame
};

// The feet position from which `s` is offered, and the yaw that faces it.
std::pair<rl::Vector3, float> approachOf(const game::placedSpot& s) {
  if (s.kind == game::useKind::useSit) {
    return {
        s.at + rl::Vector3RotateByQuaternion({0, 0, 0.45f}, rl::QuaternionFromAxisAngle({0, 1, 0}, s.facing)),
        s.facing};
  }
  // Work spots and bells: stand at the spot itself.
  return {s.at, s.facing};
}

// ---- Holes in the ground -----------------------------------------------------------------------

// Of the picture's pixels whose view ray points more than 2° below the horizon (so it meets the
// ground well inside the far plane wherever the camera stands), how many there are and the share
// of them that show the clear colour: nothing was drawn there, the sky shows through the ground.
// Tolerant by a few steps per channel for multisampled edges; the haze drawn over distant ground
// differs from the clear colour by far more.
json groundless(const rl::Image& img, const rl::Camera3D& cam, rl::Color clear) {
  constexpr float margin = 0.034899497f;  // sin 2°
  constexpr int tolerance = 6;
  const rl::Vector3 f = rl::Vector3Normalize(cam.target - cam.position);
  const rl::Vector3 r = rl::Vector3Normalize(rl::Vector3CrossProduct(f, cam.up));
  const rl::Vector3 u = rl::Vector3CrossProduct(r, f);
  const float ty = std::tan(cam.fovy * 0.5f * rl::DEG2RAD);
  const float tx = ty * float(img.width) / float(std::max(img.height, 1));
  long below = 0, sky = 0;
  auto near = [](unsigned char a, unsigned char b) { return std::abs(int(a) - int(b)) <= tolerance; };
  for (int y = 0; y < img.height; ++y) {
    const float v = 1 - 2 * (float(y) + 0.5f) / float(img.height);
    for (int x = 0; x < img.width; ++x) {
      const float s = 2 * (float(x) + 0.5f) / float(img.width) - 1;
      const rl::Vector3 ray = rl::Vector3Normalize(f + r * (s * tx) + u * (v * ty));
      if (ray.y > -margin) continue;
      ++below;
      const rl::Color c = rl::GetImageColor(img, x, y);
      if (near(c.r, clear.r) && near(c.g, clear.g) && near(c.b, clear.b)) ++sky;
    }
  }
  return {{"below", below}, {"sky", below > 0 ? double(sky) / double(below) : 0.0}};
}

// ---- The sky band -------------------------------------------------------------------------------

// Of the picture's pixels whose view ray points more than 5° above the horizon (the sky band),
// clear of the HUD's plates:
// how many there are, their mean colour and brightness (Rec. 601 luma), the spread of the
// brightness (standard deviation: a flat, dusty sky has little) and the sparks, pixels at least
// 40 brighter than the band's mean (stars at night).
json skyBand(const rl::Image& img, const rl::Camera3D& cam) {
  constexpr float margin = 0.08715574f;  // sin 5°
  const rl::Vector3 f = rl::Vector3Normalize(cam.target - cam.position);
  const rl::Vector3 r = rl::Vector3Normalize(rl::Vector3CrossProduct(f, cam.up));
  const rl::Vector3 u = rl::Vector3CrossProduct(r, f);
  const float ty = std::tan(cam.fovy * 0.5f * rl::DEG2RAD);
  const float tx = ty * float(img.width) / float(std::max(img.height, 1));
  std::vector<float> lumas;
  double sr = 0, sg = 0, sb = 0;
  for (int y = 0; y < img.height; ++y) {
    const float v = 1 - 2 * (float(y) + 0.5f) / float(img.height);
    for (int x = 0; x < img.width; ++x) {
      const float s = 2 * (float(x) + 0.5f) / float(img.width) - 1;
      // The HUD's plates stand in the picture's top tenth and its outer fifths: they are not sky.
      if (y < img.height / 10 || x < img.width / 5 || x >= img.width - img.width / 5) continue;
      const rl::Vector3 ray = rl::Vector3Normalize(f + r * (s * tx) + u * (v * ty));
      if (ray.y < margin) continue;
      const rl::Color c = rl::GetImageColor(img, x, y);
      sr += c.r;
      sg += c.g;
      sb += c.b;
      lumas.push_back(0.299f * float(c.r) + 0.587f * float(c.g) + 0.114f * float(c.b));
    }
  }
  const double n = double(std::max<std::size_t>(lumas.size(), 1));
  double mean = 0, var = 0;
  for (float l : lumas) mean += l;
  mean /= n;
  for (float l : lumas) var += (l - mean) * (l - mean);
  long sparks = 0;
  for (float l : lumas)
    if (l >= mean + 40) ++sparks;
  return {{"band",
           {{"pixels", lumas.size()},
            {"r", sr / n},
            {"g", sg / n},
            {"b", sb / n},
            {"luma", mean},
            {"spread", std::sqrt(var / n)},
            {"sparks", sparks}}}};
}

// ---- The state as JSON --------------------------------------------------------------------------

json vec(rl::Vector3 v) { return json::array({v.x, v.y, v.z}); }

// Fills `out` with the game's state at the end of each frame.
void addStateSystem(korrin::App& app, json* out) {
  app.AddSystems(
      korrin::Last,
      korrin::Fn8([out](korrin::StoreAccess* world,
                        korrin::Query1Where<korrin::transform::Transform, korrin::With<character::Player>>*
                            players,
                        korrin::Query2Where<korrin::physics::CharacterController, character::Intent,
                                            korrin::With<character::Player>>* walkers,
                        korrin::Query1Where<character::State, korrin::With<character::Body>>* bodies,
                        korrin::Query2Where<korrin::transform::Transform, korrin::render::Camera3d>* cameras,
                        korrin::Res<game::orbit>* orbit, korrin::Res<game::prompt>* shown,
                        korrin::Res<korrin::Time>* time) {
        json s;
        s["frame"] = time->Get()->frame;
        s["time"] = time->Get()->ElapsedSecs();
        const game::screens sc = game::screensOf(**world);
        json menu = {
            {"top", int(sc.top)}, {"bottom", int(sc.bottom)}, {"stack", json::array()}, {"focus", 0}};
        if (const game::menu* m = (*world)->Resource<game::menu>()) {
          for (const game::page& p : m->stack) menu["stack"].push_back(int(p.screen));
          if (!m->stack.empty()) menu["focus"] = m->stack.back().focus;
          menu["stamp"] = m->stamp ? m->stamp->text : "";
        }
        s["menu"] = menu;
        json player = {{"found", false}};
        auto [e, tr, ok] = players->Single();
        if (ok) {
          // A seated player has no controller: its feet are its transform's, its height none.
          auto [cc, intent, walking] = walkers->Get(e);
          const float height = walking ? cc->Height : 0;
          const rl::Vector3 feet = tr->Translation - rl::Vector3{0, height / 2, 0};
          player = {{"found", true},
                    {"position", vec(tr->Translation)},
                    {"feet", vec(feet)},
                    {"fromArrival", rl::Vector3Distance(feet, game::arrival)},
                    {"grounded", walking && cc->Grounded},
                    {"height", height},
                    {"seated", (*world)->Has<character::Seated>(e)},
                    {"hold", std::string(character::String(walking ? intent->Hold : character::Anim::Idle))},
                    {"anim", "none"},
                    {"health", {{"state", 0}, {"impact", 0}}}};
          if (const auto* h = (*world)->TryGet<character::Health>(e))
            player["health"] = {{"state", int(h->State)}, {"impact", h->ImpactSpeed}};
          bodies->Each([&](korrin::Entity body, character::State* st) {
            if ((*world)->Parent(body) == e) player["anim"] = std::string(character::String(st->Current));
          });
        }
        s["player"] = player;
        json pr = {{"key", ""}, {"text", ""}};
        if (const game::prompt* p = shown->TryGet()) pr = {{"key", p->Key}, {"text", p->Text}};
        s["prompt"] = pr;
        json car = {{"driving", false}};
        if (const vehicle::Driving* d = (*world)->Resource<vehicle::Driving>(); d != nullptr && d->Active()) {
          const auto* st = (*world)->TryGet<korrin::physics::VehicleState>(d->Vehicle);
          car = {{"driving", true},
                 {"name", d->Name},
                 {"speed", d->Speed},
                 {"gear", d->Gear},
                 {"rpm", st != nullptr ? st->RPM : 0.0f},
                 {"headlamps", d->Headlamps}};
        }
        s["vehicle"] = car;
        json deal = {{"found", false}};
        if (const game::contracts* c = (*world)->Resource<game::contracts>()) {
          int credited = 0;
          for (const game::contractRecord& r : c->completed) credited += r.debtCredit;
          deal = {{"found", true},
                  {"state", int(c->state)},
                  {"debt", c->debt},
                  {"balance", c->balance},
                  {"ongoing", c->ongoing ? c->ongoing->id : ""},
                  {"completed", c->completed.size()},
                  {"credited", credited},
                  {"offer", vec(c->offer)},
                  {"delivery", vec(c->delivery)},
                  {"receipt", 0}};
          if (const game::menu* m = (*world)->Resource<game::menu>(); m != nullptr && !m->stack.empty())
            deal["receipt"] = m->stack.back().receipt;
        }
        s["contract"] = deal;
        if (const game::residents* r = (*world)->Resource<game::residents>())
          s["residents"] = {{"count", r->list.size()}, {"near", r->near}};
        json cam = json::object();
        cameras->Each([&](korrin::Entity, korrin::transform::Transform* t, korrin::render::Camera3d*) {
          cam["position"] = vec(t->Translation);
          cam["forward"] = vec(t->Forward());
        });
        if (const game::orbit* o = orbit->TryGet()) {
          cam["yaw"] = o->yaw;
          cam["pitch"] = o->pitch;
          cam["still"] = o->still;
          cam["distance"] = o->distance;
        }
        s["camera"] = cam;
        json sw = json::object();
        if (const game::testSwitches* ts = (*world)->Resource<game::testSwitches>()) {
          sw["shown"] = ts->shown;
          for (const game::testSwitch& t : ts->list) {
            const int i = t.Get ? t.Get(**world) : -1;
            sw[t.Name] = i >= 0 && i < int(t.Settings.size()) ? t.Settings[std::size_t(i)] : "";
          }
        }
        if (const game::testNPCs* n = (*world)->Resource<game::testNPCs>())
          sw["crowd"] = {{"enabled", n->enabled},
                         {"population", n->population},
                         {"live", n->live},
                         {"editing", n->editing}};
        s["switches"] = sw;
        json map = json::object();
        if (const game::worldMap* wm = (*world)->Resource<game::worldMap>()) {
          game::mapContracts jobs;
          jobs.InitParam(**world);
          const game::mapRoute route = game::contractRoute(*wm, jobs.points());
          map = {{"marked", wm->marked},
                 {"dest", json::array({wm->dest.x, wm->dest.y})},
                 {"at", json::array({wm->at.x, wm->at.y})},
                 {"zoom", wm->zoom},
                 {"marks", wm->marks.size()},
                 {"shown", route.marked && sc.top == game::screen::none},
                 {"goal", std::string(route.goal)}};
        }
        s["map"] = map;
        json sky = json::object();
        if (const game::daylight* d = (*world)->Resource<game::daylight>())
          sky = {{"hour", d->hour}, {"dusk", d->dusk}, {"night", d->night}, {"painted", d->baked.done}};
        if (const game::weather* w = (*world)->Resource<game::weather>()) {
          sky["storm"] = w->storm;
          sky["forced"] = w->forced;
        }
        if (const vehicle::LightCycle* lc = (*world)->Resource<vehicle::LightCycle>())
          sky["lights"] = lc->Night;
        s["sky"] = sky;
        *out = std::move(s);
      }).Named("harness.state"));
}

// Adds what the driving view shows to `out`, after "harness.state" has filled it.
void addDrivingState(korrin::App& app, json* out) {
  app.InsertResource(game::lookedAt{});
  app.AddSystems(
      korrin::Last,
      korrin::Fn4([out](korrin::Res<vehicle::Driving>* driving, korrin::Res<game::lookedAt>* looked,
                        korrin::Query2Where<vehicle::Headlamp, shading::SpotLight>* lamps,
                        korrin::Hierarchy* family) {
        const vehicle::Driving* d = driving->TryGet();
        const game::lookedAt* seen = looked->TryGet();
        json& cam = (*out)["camera"];
        if (seen != nullptr && seen->set) cam["target"] = vec(seen->at);
        if (d == nullptr || !d->Active()) return;
        int lit = 0;
        lamps->Each([&](korrin::Entity e, vehicle::Headlamp*, shading::SpotLight* l) {
          auto [shell, hasShell] = family->Parent(e);
          if (!hasShell) return;
          auto [root, hasRoot] = family->Parent(shell);
          if (hasRoot && root == d->Vehicle && l->Enabled) ++lit;
        });
        (*out)["vehicle"]["position"] = vec(d->Pose.Translation);
        (*out)["vehicle"]["lampsLit"] = lit;
        const game::drivingReadout r = game::readoutOf(*d);
        (*out)["hud"] = {{"speed", game::speedText(r.speed)},
                         {"gear", game::gearText(r.gear, r.speed)},
                         {"label", "km/h · " + r.name},
                         {"headlamps", std::string(game::headlampText(r.headlamps))}};
        if (seen != nullptr && seen->set)
          cam["targetGap"] = rl::Vector3Distance(seen->at, d->Pose.Translation);
      })
          .Named("harness.driving")
          .After("harness.state"));
}

// The calling thread's processor time (ms).
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The stats clock of the app: the main thread's processor time, the measure of `cpuMs`.
korrin::Duration threadCpuClock() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The process's resident memory now, its anonymous part and its peak (KiB), from /proc/self/status; the bytes
// the heap hands out and the bytes it holds from the system (KiB, all arenas). Resident memory that grows
// while the heap in use does not is kept by the allocator (held minus in use) or mapped outside it (resident
// minus held: the driver's own mappings, code, stacks), not a leak.
json memoryNow() {
  const struct mallinfo2 heap = mallinfo2();
  std::ifstream status("/proc/self/status");
  std::string line;
  long rss = -1, peak = -1, anon = -1;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
    if (line.rfind("RssAnon:", 0) == 0) anon = std::atol(line.c_str() + 8);
  }
  return {{"rssKiB", rss},
          {"anonKiB", anon},
          {"peakKiB", peak},
          {"heapKiB", long((heap.uordblks + heap.hblkhd) / 1024)},
          {"mallocKiB", long((heap.arena + heap.hblkhd) / 1024)}};
}

// ---- Paths and expectations ---------------------------------------------------------------------

const json* lookup(const json& root, const std::string& path) {
  const json* at = &root;
  std::stringstream in(path);
  std::string part;
  while (std::getline(in, part, '.')) {
    if (at->is_array()) {
      char* end = nullptr;
      const long i = std::strtol(part.c_str(), &end, 10);
      if (*end != 0 || i < 0 || std::size_t(i) >= at->size()) return nullptr;
      at = &(*at)[std::size_t(i)];
    } else if (at->is_object() && at->contains(part)) {
      at = &(*at)[part];
    } else {
      return nullptr;
    }
  }
  return at;
}

bool compare(const json& got, const std::string& op, const std::string& want) {
  if (got.is_number()) {
    char* end = nullptr;
    const double w = std::strtod(want.c_str(), &end);
    if (*end != 0) return false;
    const double g = got.get<double>();
    if (op == "==") return std::abs(g - w) <= 1e-4;
    if (op == "!=") return std::abs(g - w) > 1e-4;
    if (op == "<") return g < w;
    if (op == "<=") return g <= w;
    if (op == ">") return g > w;
    if (op == ">=") return g >= w;
    return false;
  }
  std::string text = got.is_string() ? got.get<std::string>() : got.dump();
  std::string w = want;
  if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
  if (op == "==") return text == w;
  if (op == "!=") return text != w;
  if (op == "in") {
    std::stringstream choices(w);
    std::string c;
    while (std::getline(choices, c, '|')) {
      if (c == text) return true;
    }
  }
  return false;
}

// ---- The run ------------------------------------------------------------------------------------

struct harness {
  korrin::App& app;
  fs::path out;
  scripted next;
  json state;
  json shot = json::object();  // what the last picture showed; copied into `state` after each frame
  rl::Vector2 pointer{};
  int failures = 0;
  std::map<std::string, json> kept;  // values of `remember`
  // Since the previous dump: each frame's processor time (ms), the wall time, the widest gap.
  std::vector<double> cpuMs;
  double wallMs = 0;
  double gapMax = -1;
  bool wallClock = false;  // frames take the time they took, not 1/60 s
  // Since the previous dump: each frame's fixed steps and, per schedule, its processor time (ms).
  std::vector<int> fixedSteps;
  std::vector<std::pair<std::string, std::vector<double>>> scheduleMs;

  void frame() {
    // For a hole probe: what the sky covers shows the clear colour, and the clear colour is one
    // that no surface of the world has.
    std::vector<korrin::Entity> hidden;
    korrin::render::ClearColor* clear = app.World.Resource<korrin::render::ClearColor>();
    const rl::Color clearWas = clear != nullptr ? clear->Color : rl::Color{};
    if (next.holes) {
      const korrin::ecs::ComponentId body = app.World.ComponentIdOf<game::skyBody>();
      korrin::ecs::ForEach<game::skyBody>(app.World, app.World.RegisterFilter(std::span(&body, 1)),
                                          [&](korrin::Entity e, game::skyBody*) {
                                            if (!app.World.Has<korrin::render::Hidden>(e))
                                              hidden.push_back(e);
                                          });
      for (korrin::Entity e : hidden) app.World.InsertWith(e, korrin::render::Hidden{});
      if (clear != nullptr) clear->Color = {255, 0, 255, 255};
    }
    const double cpu0 = threadCpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    if (wallClock) {
      app.Update();
    } else {
      app.Tick(std::chrono::nanoseconds(16'666'667));
    }
    for (korrin::Entity e : hidden)
      if (app.World.IsAlive(e)) app.World.Remove<korrin::render::Hidden>(e);
    if (next.holes) {
      if (auto* c = app.World.Resource<korrin::render::ClearColor>()) c->Color = clearWas;
    }
    cpuMs.push_back(threadCpuMs() - cpu0);
    keepStats();
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    if (const json* gap = lookup(state, "camera.targetGap"); gap != nullptr && gap->is_number())
      gapMax = std::max(gapMax, gap->get<double>());
    state["shot"] = shot;
    state["since"] = since();
    next = scripted{};
    next.position = pointer;
  }

  // Appends the frame's stats; a schedule seen first now gets 0 for the frames before.
  void keepStats() {
    const korrin::FrameStats& s = app.Stats();
    fixedSteps.push_back(s.fixedSteps);
    const std::size_t n = fixedSteps.size();
    for (const korrin::FrameStats::schedule& sc : s.schedules) {
      auto it = std::find_if(scheduleMs.begin(), scheduleMs.end(),
                             [&](const auto& e) { return e.first == sc.name; });
      if (it == scheduleMs.end()) it = scheduleMs.insert(scheduleMs.end(), {std::string(sc.name), {}});
      it->second.resize(n - 1, 0.0);
      it->second.push_back(std::chrono::duration<double, std::milli>(sc.time).count());
    }
    for (auto& [name, ms] : scheduleMs) ms.resize(n, 0.0);
  }

  json since() const {
    double sum = 0, most = 0;
    for (double ms : cpuMs) {
      sum += ms;
      most = std::max(most, ms);
    }
    const double n = double(std::max<std::size_t>(cpuMs.size(), 1));
    return {{"frames", cpuMs.size()}, {"cpuMs", cpuMs},           {"cpuMeanMs", sum / n},
            {"cpuMaxMs", most},       {"wallMeanMs", wallMs / n}, {"targetGapMax", gapMax}};
  }

  void tap(int key) {
    next.press.push_back(key);
    frame();
    next.release.push_back(key);
    frame();
  }

  std::string file(const std::string& name) const { return (out / name).string(); }

  void run(std::istream& script, const std::string& scriptName) {
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
      ++number;
      if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream words(line);
      std::string cmd;
      if (!(words >> cmd)) continue;
      auto bad = [&](const std::string& why) {
        std::fprintf(stderr, "%s:%d: %s\n", scriptName.c_str(), number, why.c_str());
        std::exit(2);
      };
      if (cmd == "frames") {
        int n = 0;
        if (!(words >> n) || n < 0) bad("frames needs a count");
        for (int i = 0; i < n; ++i) frame();
      } else if (cmd == "start") {
        game::menu* m = app.World.Resource<game::menu>();
        if (m == nullptr) bad("start: the game has no menu");
        m->stack.clear();
        m->stamp.reset();
        frame();
      } else if (cmd == "key" || cmd == "hold") {
        std::string name;
        int n = 1;
        if (!(words >> name)) bad(cmd + " needs a key");
        if (cmd == "hold" && (!(words >> n) || n < 1)) bad("hold needs a key and a frame count");
        const int k = keyNamed(name);
        if (k == 0) bad("no key named " + name);
        next.press.push_back(k);
        for (int i = 0; i < n; ++i) frame();
        next.release.push_back(k);
        frame();
      } else if (cmd == "down" || cmd == "up") {
        std::string name;
        if (!(words >> name)) bad(cmd + " needs a key");
        const int k = keyNamed(name);
        if (k == 0) bad("no key named " + name);
        (cmd == "down" ? next.press : next.release).push_back(k);
      } else if (cmd == "type") {
        std::string text;
        std::getline(words >> std::ws, text);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        for (char c : text) {
          const int k = keyNamed(std::string(1, c));
          if (k == 0) bad(std::string("cannot type ") + c);
          tap(k);
        }
      } else if (cmd == "text") {
        std::string text;
        std::getline(words >> std::ws, text);
        // The window's queue holds 16 characters a frame: a few per frame, as a typist gives them.
        const std::vector<char32_t> all = game::decodeUTF8(text);
        for (std::size_t i = 0; i < all.size(); i += 8) {
          next.chars.assign(all.begin() + long(i), all.begin() + long(std::min(all.size(), i + 8)));
          frame();
        }
      } else if (cmd == "wait") {
        std::string path, op, want;
        double seconds = 0;
        if (!(words >> seconds >> path >> op) || seconds <= 0) bad("wait needs SECONDS PATH OP VALUE");
        std::getline(words >> std::ws, want);
        while (!want.empty() && std::isspace(static_cast<unsigned char>(want.back()))) want.pop_back();
        if (want.empty()) bad("wait needs a value");
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int n = 0;
        auto holds = [&] {
          const json* got = lookup(state, path);
          return got != nullptr && compare(*got, op, want);
        };
        while (!holds() && std::chrono::steady_clock::now() < until) {
          frame();
          ++n;
        }
        const json* got = lookup(state, path);
        std::fprintf(stderr, "%s:%d: wait %s %s %s: %s after %d frames (got %s)\n", scriptName.c_str(),
                     number, path.c_str(), op.c_str(), want.c_str(), holds() ? "ok" : "FAILED", n,
                     got ? got->dump().c_str() : "nothing");
        if (!holds()) ++failures;
      } else if (cmd == "play") {
        double seconds = 0;
        if (!(words >> seconds) || seconds <= 0) bad("play needs SECONDS");
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) frame();
      } else if (cmd == "mouse") {
        float x = 0, y = 0;
        if (!(words >> x >> y)) bad("mouse needs x and y");
        next.delta = {x - pointer.x, y - pointer.y};
        pointer = {x, y};
        next.position = pointer;
        frame();
      } else if (cmd == "click") {
        next.pressButtons.push_back(rl::MOUSE_BUTTON_LEFT);
        frame();
        next.releaseButtons.push_back(rl::MOUSE_BUTTON_LEFT);
        frame();
      } else if (cmd == "wheel") {
        float n = 0;
        if (!(words >> n)) bad("wheel needs an amount");
        next.wheel = n;
        frame();
      } else if (cmd == "shot") {
        std::string name;
        if (!(words >> name)) bad("shot needs a file");
        if (std::string mode; words >> mode) {
          if (mode != "holes") bad("shot takes a file and at most \"holes\", got " + mode);
          next.holes = true;
        }
        fs::create_directories(fs::path(file(name)).parent_path());
        next.shot = file(name);
        frame();
      } else if (cmd == "dump") {
        std::string name;
        if (!(words >> name)) bad("dump needs a file");
        if (name == "-") {
          std::cout << state.dump(2) << "\n";
        } else {
          fs::create_directories(fs::path(file(name)).parent_path());
          // The per-frame stats go to the file only: kept in the state, every frame would copy them.
          json full = state;
          full["since"]["fixedSteps"] = fixedSteps;
          json perSchedule = json::object();
          for (const auto& [schedule, ms] : scheduleMs) perSchedule[schedule] = ms;
          full["since"]["scheduleMs"] = std::move(perSchedule);
          full["memory"] = memoryNow();
          std::ofstream(file(name)) << full.dump(2) << "\n";
        }
        cpuMs.clear();
        fixedSteps.clear();
        scheduleMs.clear();
        wallMs = 0;
        gapMax = -1;
        state["since"] = since();
      } else if (cmd == "warp") {
        rl::Vector3 at{};
        std::string x0, y;
        if (!(words >> x0)) bad("warp needs x, y and z, or offer or delivery");
        if (x0 != "offer" && x0 != "delivery") {
          char* xend = nullptr;
          at.x = std::strtof(x0.c_str(), &xend);
          if (*xend != 0 || !(words >> y >> at.z)) bad("warp needs x, y and z");
        }
        if (y.empty() && (x0 == "offer" || x0 == "delivery")) {
          const game::contracts* c = app.World.Resource<game::contracts>();
          if (c == nullptr) bad("warp " + x0 + ": the contract does not exist yet");
          at = x0 == "offer" ? c->offer : c->delivery;
        } else if (y == "ground") {
          at.y = game::walkHeight(at.x, at.z);
          next.carry = true;
        } else if (!y.empty()) {
          char* end = nullptr;
          at.y = std::strtof(y.c_str(), &end);
          if (*end != 0) bad("warp needs a number or \"ground\" for y, got " + y);
        }
        next.warp = at;
        frame();
      } else if (cmd == "ram") {
        if (!(words >> next.ram) || !(next.ram > 0)) bad("ram needs a speed above 0");
        frame();
      } else if (cmd == "residents") {
        int n = 0;
        if (!(words >> n) || n < 0) bad("residents needs a count");
        const json* feet = lookup(state, "player.feet");
        if (feet == nullptr) bad("residents needs a player");
        const float px = (*feet)[0].get<float>(), pz = (*feet)[2].get<float>();
        game::residents* crowd = app.World.Resource<game::residents>();
        const character::Wardrobe* wardrobe = app.World.Resource<character::Wardrobe>();
        for (int i = 0; i < n; ++i) {
          const double a = double(i) * 2.399963229728653;
          const float r = 8 + 1.4f * std::sqrt(float(i));
          const float x = px + r * float(std::cos(a)), z = pz + r * float(std::sin(a));
          game::resident rec;
          rec.feet = rec.home = rec.target = {x, game::walkHeight(x, z), z};
          rec.skin = i % 2;
          if (wardrobe != nullptr) rec.outfit = game::npcOutfit(*wardrobe, rec.skin, i);
          rec.left = float(i % 7);
          crowd->add(rec);
        }
        frame();
      } else if (cmd == "approach") {
        if (!(words >> next.approach)) bad("approach needs a piece name");
        frame();
      } else if (cmd == "expect") {
        std::string path, op, want;
        if (!(words >> path >> op)) bad("expect needs PATH OP VALUE");
        std::getline(words >> std::ws, want);
        while (!want.empty() && std::isspace(static_cast<unsigned char>(want.back()))) want.pop_back();
        if (want.empty()) bad("expect needs a value");
        if (want.front() == '@') {
          auto it = kept.find(want.substr(1));
          if (it == kept.end()) bad("nothing remembered as " + want.substr(1));
          want = it->second.is_string() ? it->second.get<std::string>() : it->second.dump();
        }
        const json* got = lookup(state, path);
        const bool ok = got != nullptr && compare(*got, op, want);
        std::fprintf(stderr, "%s:%d: expect %s %s %s: %s (got %s)\n", scriptName.c_str(), number,
                     path.c_str(), op.c_str(), want.c_str(), ok ? "ok" : "FAILED",
                     got ? got->dump().c_str() : "nothing");
        if (!ok) ++failures;
      } else if (cmd == "remember") {
        std::string name, path;
        if (!(words >> name >> path)) bad("remember needs NAME PATH");
        const json* got = lookup(state, path);
        if (got == nullptr) bad("nothing at " + path + " to remember");
        kept[name] = *got;
      } else {
        bad("unknown command " + cmd);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: velmora-harness SCRIPT [--out DIR] [--size WxH] [--shadow-map N] [--msaa on|off] "
                 "[--clock fixed|wall]\n");
    return 2;
  }
  const std::string scriptName = argv[1];
  fs::path out = ".";
  int width = 0, height = 0, shadowMap = 0;
  std::optional<bool> msaa;
  bool wallClock = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--out") {
      out = argv[i + 1];
    } else if (opt == "--size") {
      if (std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2 || width < 64 || height < 64) {
        std::fprintf(stderr, "velmora-harness: --size wants WxH of at least 64x64, got %s\n", argv[i + 1]);
        return 2;
      }
    } else if (opt == "--shadow-map") {
      shadowMap = std::atoi(argv[i + 1]);
      if (shadowMap < 1) {
        std::fprintf(stderr, "velmora-harness: --shadow-map wants a size of at least 1, got %s\n",
                     argv[i + 1]);
        return 2;
      }
    } else if (opt == "--msaa") {
      const std::string v = argv[i + 1];
      if (v != "on" && v != "off") {
        std::fprintf(stderr, "velmora-harness: --msaa wants on or off, got %s\n", argv[i + 1]);
        return 2;
      }
      msaa = v == "on";
    } else if (opt == "--clock") {
      const std::string v = argv[i + 1];
      if (v != "fixed" && v != "wall") {
        std::fprintf(stderr, "velmora-harness: --clock wants fixed or wall, got %s\n", argv[i + 1]);
        return 2;
      }
      wallClock = v == "wall";
    } else {
      std::fprintf(stderr, "velmora-harness: unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  std::ifstream script(scriptName);
  if (!script) {
    std::fprintf(stderr, "velmora-harness: cannot read %s\n", scriptName.c_str());
    return 2;
  }
  int failures = 0;
  try {
    auto app = game::build(game::newMenu());
    app->InsertResource(input::Settings{true});
    harness h{*app, out, {}, {}, json::object(), {}, 0, {}, {}, 0, -1, wallClock, {}, {}};
    app->SetStatsClock(threadCpuClock);
    // Written right after the sampling step, so every later system sees the script's input.
    app->AddSystems(
        korrin::PreUpdate,
        korrin::Fn6(
            [&h](korrin::Res<input::ButtonInput<input::Key>>* keys,
                 korrin::Res<input::ButtonInput<input::MouseButton>>* buttons,
                 korrin::Res<input::Mouse>* mouse,
                 korrin::Query3Where<korrin::transform::Transform, korrin::physics::CharacterController,
                                     character::Intent, korrin::With<character::Player>>* players,
                 korrin::Res<game::uses>* spots,
                 korrin::Query1Where<korrin::transform::Transform, korrin::With<korrin::render::Camera3d>>*
                     cameras) {
              if (!h.next.approach.empty()) {
                bool found = false;
                if (const game::uses* u = spots->TryGet()) {
                  for (const auto& [cell, list] : u->cells) {
                    for (const game::placedSpot& s : list) {
                      if (found || s.piece != h.next.approach) continue;
                      found = true;
                      h.next.warp = approachOf(s).first;
                    }
                  }
                }
                if (!found) {
                  std::fprintf(stderr, "velmora-harness: no usable spot of %s\n", h.next.approach.c_str());
                  ++h.failures;
                }
              }
              if (h.next.warp) {
                auto [e, tr, cc, intent, ok] = players->Single();
                if (ok) {
                  const rl::Vector3 from = tr->Translation;
                  tr->Translation = *h.next.warp + rl::Vector3{0, cc->Height / 2, 0};
                  if (h.next.carry) {
                    // The camera keeps its place relative to the player, at least 1.2 m above the ground.
                    cameras->Each([&](korrin::Entity, korrin::transform::Transform* cam) {
                      cam->Translation.x += tr->Translation.x - from.x;
                      cam->Translation.z += tr->Translation.z - from.z;
                      cam->Translation.y =
                          std::max(cam->Translation.y,
                                   game::groundHeight(cam->Translation.x, cam->Translation.z) - 0.05f + 1.2f);
                    });
                  }
                  cc->Velocity = {};
                  cc->Walk = {};
                  *intent = character::Intent{};
                }
              }
              for (int k : h.next.press) keys->Get()->Press(input::Key(k));
              for (int k : h.next.release) keys->Get()->Release(input::Key(k));
              for (int b : h.next.pressButtons) buttons->Get()->Press(input::MouseButton(b));
              for (int b : h.next.releaseButtons) buttons->Get()->Release(input::MouseButton(b));
              for (char32_t c : h.next.chars) rl::BackendChar(static_cast<unsigned>(c));
              input::Mouse* m = mouse->Get();
              m->Position = h.next.position;
              m->Delta = h.next.delta;
              m->Wheel = h.next.wheel;
            })
            .Named("harness.inject")
            .After(input::Sample));
    // A driverless vehicle sent at the player, after the warp of the same frame.
    app->AddSystems(
        korrin::PreUpdate,
        korrin::Fn2(
            [&h](korrin::Query2Where<korrin::transform::Transform, korrin::physics::CharacterController,
                                     korrin::With<character::Player>>* players,
                 korrin::Query4Where<vehicle::Drivable, korrin::physics::RigidBody,
                                     korrin::transform::Transform, korrin::physics::Velocity>* cars) {
              if (!(h.next.ram > 0)) return;
              auto [e, tr, cc, ok] = players->Single();
              if (!ok) {
                std::fprintf(stderr, "velmora-harness: ram: no player on foot\n");
                ++h.failures;
                return;
              }
              const rl::Vector3 feet = tr->Translation - rl::Vector3{0, cc->Height / 2, 0};
              korrin::transform::Transform* carTr = nullptr;
              korrin::physics::RigidBody* carRb = nullptr;
              korrin::physics::Velocity* carV = nullptr;
              const vehicle::Drivable* car = nullptr;
              float best = 0;
              cars->Each([&](korrin::Entity, vehicle::Drivable* d, korrin::physics::RigidBody* rb,
                             korrin::transform::Transform* t, korrin::physics::Velocity* v) {
                if (d->Driver != korrin::Entity{}) return;
                const float dist = rl::Vector3Distance(t->Translation, feet);
                if (car != nullptr && dist >= best) return;
                car = d, carTr = t, carRb = rb, carV = v, best = dist;
              });
              if (car == nullptr) {
                std::fprintf(stderr, "velmora-harness: ram: no driverless vehicle\n");
                ++h.failures;
                return;
              }
              // The chassis keeps the height it has above the ground at home.
              const rl::Vector3 home = car->Home.Translation;
              const float lift = home.y - game::walkHeight(home.x, home.z);
              const rl::Vector3 from{feet.x + 4, feet.y + std::max(lift, 0.0f) + 0.05f, feet.z};
              const rl::Vector3 dir{-1, 0, 0};
              carTr->Translation = from;
              carTr->Rotation = rl::QuaternionFromAxisAngle({0, 1, 0}, std::atan2(dir.x, dir.z));
              *carRb = korrin::physics::Dynamic;
              carV->Linear = dir * h.next.ram;
              carV->Angular = {};
            })
            .Named("harness.ram")
            .After(input::Sample));
    // Taken last in the frame's overlays, so the picture shows everything drawn.
    app->AddSystems(korrin::Render, korrin::Fn2([&h](korrin::Res<korrin::render::View3D>* view,
                                                     korrin::Res<korrin::render::ClearColor>* clear) {
                                      if (h.next.shot.empty()) return;
                                      if (rl::TakeScreenshot(h.next.shot.c_str()))
                                        std::printf("screenshot: %s\n", h.next.shot.c_str());
                                      h.shot = {{"file", h.next.shot}, {"below", 0}, {"sky", 0}};
                                      const korrin::render::View3D* v = view->TryGet();
                                      const korrin::render::ClearColor* cc = clear->TryGet();
                                      if (v == nullptr || !v->Active || cc == nullptr) return;
                                      const rl::Image img = rl::LoadImageFromScreen();
                                      if (!rl::IsImageValid(img)) return;
                                      h.shot.update(groundless(img, v->Camera, cc->Color));
                                      h.shot.update(skyBand(img, v->Camera));
                                    })
                                        .Named("harness.shot")
                                        .After(korrin::render::Draw2D)
                                        .Before(korrin::render::End));
    addStateSystem(*app, &h.state);
    addDrivingState(*app, &h.state);
    addIdentityState(*app, &h.state);
    korrin::window::Window* win = app->World.Resource<korrin::window::Window>();
    if (width > 0) {
      win->cfg.Width = win->Width = width;
      win->cfg.Height = win->Height = height;
    }
    if (shadowMap > 0) app->World.Resource<korrin::render::Shadows>()->Size = shadowMap;
    if (msaa) win->cfg.MSAA = *msaa;
    const korrin::window::Config cfg = win->cfg;
    app->SetRunner([&](korrin::App& a) {
      try {
        korrin::window::open(cfg);
        h.run(script, scriptName);
      } catch (...) {
        a.Cleanup();
        rl::CloseWindow();
        throw;
      }
      a.Cleanup();
      rl::CloseWindow();
    });
    app->Run();
    failures = h.failures;
  } catch (const korrin::Stop& stop) {
    std::fprintf(stderr, "%s\n", stop.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
