/*
 * Builds the JSON picture of the game that harness scripts check and dump. `addStateSystem` adds a
 * system to the Last schedule that rebuilds the whole snapshot each frame from resources and
 * queries and moves it into `*out`, so that object must outlive the app. `addDrivingState` adds a
 * second system ordered after it that writes driving details, the look-at target and the HUD texts
 * into the same object. `addPicture` adds a shot's ground and sky measures, and `dumpFile` extends
 * a copy of the session's state with per-frame timings and memory for the written file.
 */
#include "tools/harness/dump.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "character/entity.h"
#include "game/camera.h"
#include "game/crowd/residents.h"
#include "game/env/daylight.h"
#include "game/env/placement.h"
#include "game/env/weather.h"
#include "game/hud.h"
#include "game/paper/contract.h"
#include "game/paper/maps.h"
#include "game/paper/menu.h"
#include "game/screens.h"
#include "game/testmode.h"
#include "game/uses.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "shading/shading.h"
#include "tools/harness/harness.h"
#include "vehicle/plugin.h"

namespace harness {

using json = nlohmann::json;

namespace {

// Vectors go out as [x, y, z] arrays, so paths reach their parts by number.
json vec(rl::Vector3 v) { return json::array({v.x, v.y, v.z}); }

}  // namespace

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
        // A fresh object each frame: keys of a section that went away do not linger from earlier
        // frames.
        json s;
        s["frame"] = time->Get()->frame;
        s["time"] = time->Get()->ElapsedSecs();
        const game::screens sc = game::screensOf(**world);
        json menu = {
            {"top", int(sc.top)}, {"bottom", int(sc.bottom)}, {"stack", json::array()}, {"focus", 0}};
        // Without a menu resource the menu keeps stack [] and focus 0 and has no "stamp" key.
        if (const game::menu* m = (*world)->Resource<game::menu>()) {
          for (const game::page& p : m->stack) menu["stack"].push_back(int(p.screen));
          if (!m->stack.empty()) menu["focus"] = m->stack.back().focus;
          menu["stamp"] = m->stamp ? m->stamp->text : "";
        }
        s["menu"] = menu;
        json player = {{"found", false}};
        // When `Single` gives no player, "player" stays {"found": false}.
        auto [e, tr, ok] = players->Single();
        if (ok) {
          // A seated player has no controller: its feet are its transform's, its height none.
          auto [cc, intent, walking] = walkers->Get(e);
          const float height = walking ? cc->Height : 0;
          // Half the controller's height comes off the transform: y 1.0 with height 1.8 puts the
          // feet at 0.1.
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
          // Without a Health component the defaults, state 0 and impact 0, stand.
          if (const auto* h = (*world)->TryGet<character::Health>(e))
            player["health"] = {{"state", int(h->State)}, {"impact", h->ImpactSpeed}};
          // The animation is taken from a body whose parent is the player; if several match, the
          // last one visited wins.
          bodies->Each([&](korrin::Entity body, character::State* st) {
            if ((*world)->Parent(body) == e) player["anim"] = std::string(character::String(st->Current));
          });
        }
        s["player"] = player;
        json pr = {{"key", ""}, {"text", ""}};
        if (const game::prompt* p = shown->TryGet()) pr = {{"key", p->Key}, {"text", p->Text}};
        s["prompt"] = pr;
        json car = {{"driving", false}};
        // Only an active drive is reported; otherwise the section is just "driving": false.
        if (const vehicle::Driving* d = (*world)->Resource<vehicle::Driving>(); d != nullptr && d->Active()) {
          // rpm falls back to 0 when the driven entity has no VehicleState.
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
          // credited sums `debtCredit` over every completed contract: two of 150 and 50 give 200.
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
          // receipt is the top menu page's, so it stays 0 whenever no page is open.
          if (const game::menu* m = (*world)->Resource<game::menu>(); m != nullptr && !m->stack.empty())
            deal["receipt"] = m->stack.back().receipt;
        }
        s["contract"] = deal;
        // The key is absent when the game has no residents' list.
        if (const game::residents* r = (*world)->Resource<game::residents>())
          s["residents"] = {{"count", r->list.size()}, {"near", r->near}};
        json cam = json::object();
        // With several cameras each overwrites position and forward, so the last one visited
        // stands.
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
            // A switch without a getter, or with an index outside its settings, shows ""; index 1
            // of ["off", "on"] shows "on".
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
          // The contract points are gathered anew each frame to find the route the map would mark.
          jobs.InitParam(**world);
          // "shown" holds only when the route is marked and no screen is on top.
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
        // sky starts empty; storm, forced and lights come from their own resources and are added
        // even when daylight is missing.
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

void addDrivingState(korrin::App& app, json* out) {
  // Inserted up front so a lookedAt resource exists for the driving system to read.
  app.InsertResource(game::lookedAt{});
  // It runs after "harness.state" because it writes into the snapshot that system has just rebuilt
  // this frame; running earlier, the move there would discard these keys.
  app.AddSystems(
      korrin::Last,
      korrin::Fn4([out](korrin::Res<vehicle::Driving>* driving, korrin::Res<game::lookedAt>* looked,
                        korrin::Query2Where<vehicle::Headlamp, shading::SpotLight>* lamps,
                        korrin::Hierarchy* family) {
        const vehicle::Driving* d = driving->TryGet();
        const game::lookedAt* seen = looked->TryGet();
        json& cam = (*out)["camera"];
        if (seen != nullptr && seen->set) cam["target"] = vec(seen->at);
        // The target above is written even on foot; everything below needs an active drive.
        if (d == nullptr || !d->Active()) return;
        int lit = 0;
        lamps->Each([&](korrin::Entity e, vehicle::Headlamp*, shading::SpotLight* l) {
          // A lamp counts when its parent's parent is the driven vehicle and its spot light is
          // enabled: lamp, then shell, then vehicle root.
          auto [shell, hasShell] = family->Parent(e);
          if (!hasShell) return;
          auto [root, hasRoot] = family->Parent(shell);
          if (hasRoot && root == d->Vehicle && l->Enabled) ++lit;
        });
        (*out)["vehicle"]["position"] = vec(d->Pose.Translation);
        (*out)["vehicle"]["lampsLit"] = lit;
        // The hud texts are formatted from this read-out; the label joins "km/h · " and the
        // read-out's name.
        const game::drivingReadout r = game::readoutOf(*d);
        (*out)["hud"] = {{"speed", game::speedText(r.speed)},
                         {"gear", game::gearText(r.gear)},
                         {"label", "km/h · " + r.name},
                         {"headlamps", std::string(game::headlampText(r.headlamps))}};
        // targetGap needs both a set target and an active drive; it is the straight-line distance
        // from the look-at point to the vehicle's position.
        if (seen != nullptr && seen->set)
          cam["targetGap"] = rl::Vector3Distance(seen->at, d->Pose.Translation);
      })
          .Named("harness.driving")
          .After("harness.state"));
}

// Only these keys are set; any others already in `*shot` are left as they are.
void addPicture(json* shot, const groundHoles& holes, const skyBand& band) {
  (*shot)["below"] = holes.below;
  (*shot)["sky"] = holes.sky;
  (*shot)["band"] = {{"pixels", band.pixels}, {"r", band.r},           {"g", band.g},          {"b", band.b},
                     {"luma", band.luma},     {"spread", band.spread}, {"sparks", band.sparks}};
}

json dumpFile(const session& s) {
  // A copy: `s.state` itself gets none of the file-only keys below, so "dump -" never shows them.
  json full = s.state;
  full["since"]["fixedSteps"] = s.fixedSteps;
  json perSchedule = json::object();
  // One key per schedule name, holding that schedule's recorded times.
  for (const auto& [schedule, ms] : s.scheduleMs) perSchedule[schedule] = ms;
  full["since"]["scheduleMs"] = std::move(perSchedule);
  // Memory is read once, at the moment of the dump, not gathered over the window.
  const memoryUse m = memoryNow();
  full["memory"] = {{"rssKiB", m.rssKiB},
                    {"anonKiB", m.anonKiB},
                    {"peakKiB", m.peakKiB},
                    {"heapKiB", m.heapKiB},
                    {"mallocKiB", m.mallocKiB}};
  return full;
}

}  // namespace harness
