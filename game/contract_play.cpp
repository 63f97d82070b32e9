// The delivery contract and injuries in play.
#include "game/contract_play.h"

#include <fmt/format.h>

#include <vector>

#include "character/health.h"
#include "character/plugin.h"
#include "game/paper/paper.h"
#include "game/paper/plates.h"
#include "game/setup.h"

namespace game {

namespace {

namespace physics = korrin::physics;
namespace transform = korrin::transform;

// The vehicles as the precedence rule sees them.
std::vector<parkedVehicle> parked(contractVehicles* vehicles) {
  // The list is rebuilt on every call. A vehicle counts as driven when its Driver is any entity
  // other than the default one.
  std::vector<parkedVehicle> cars;
  vehicles->Each([&](korrin::Entity, const vehicle::Drivable* d, const transform::Transform* tr) {
    cars.push_back({tr->Translation, d->Driver != korrin::Entity{}});
  });
  return cars;
}

// Whether the contract's player systems stand still this frame: no contract, a page open, the
// player driving or seated at a usable spot.
bool blocked(const contracts* c, const menu* m, const vehicle::Driving* driving, const uses* u) {
  // Returning true for a null contracts resource is what lets both contract systems dereference
  // the resource after this check.
  if (c == nullptr) return true;
  // A missing menu does not block here. contractThings requires the menu itself because it opens
  // pages in it.
  if (m != nullptr && m->screen() != screen::none) return true;
  if (driving != nullptr && driving->Active()) return true;
  // A missing uses resource counts as not seated.
  return u != nullptr && u->sitting.has_value();
}

// The translation is taken as the capsule's centre, so half the height down gives the feet. For
// example, a 1.8 controller at y = 2.0 puts the feet at y = 1.1.
rl::Vector3 feetOf(const transform::Transform& tr, const physics::CharacterController& cc) {
  return tr.Translation - rl::Vector3{0, cc.Height / 2, 0};
}

}  // namespace

// Each Res is bound before the system runs. TryGet on any of them can still return null, and every
// caller checks for that.
void contractThingsRes::InitParam(korrin::ecs::World& w) {
  deal.InitParam(w);
  pages.InitParam(w);
  controls.InitParam(w);
  driving.InitParam(w);
  spots.InitParam(w);
  physics.InitParam(w);
}

void offerContractRes::InitParam(korrin::ecs::World& w) {
  deal.InitParam(w);
  pages.InitParam(w);
  prompt.InitParam(w);
  driving.InitParam(w);
  spots.InitParam(w);
}

// Without a menu nothing is chosen. A null contracts pointer is passed on to chooseContract
// unchanged.
void contractChoice(korrin::Res<menu>* m, korrin::Res<contracts>* c) {
  if (menu* pages = m->TryGet()) chooseContract(*pages, c->TryGet());
}

void contractThings(contractPlayers* players, contractVehicles* vehicles, contractThingsRes* res) {
  contracts* c = res->deal.TryGet();
  menu* m = res->pages.TryGet();
  character::Controls* controls = res->controls.TryGet();
  // The menu must exist because the press opens a page in it. blocked has already ensured c is
  // non-null for the dereferences below.
  if (m == nullptr || blocked(c, m, res->driving.TryGet(), res->spots.TryGet())) return;
  // Disabled controls stop the press. A missing Controls resource does not.
  if (controls != nullptr && !controls->Enabled) return;
  auto [player, intent, tr, cc, tv, ok] = players->Single();
  // Only an interact press from a grounded player whose traversal mode is Idle counts. A press in
  // any other mode is ignored.
  if (!ok || intent->Act != character::Anim::Interact || !cc->Grounded || tv->Mode != character::Anim::Idle)
    return;
  if (intent->Hold == character::Anim::Fix) return;  // working at a spot
  const rl::Vector3 feet = feetOf(*tr, *cc);
  // A vehicle close by takes the key: its own prompt is the one shown.
  if (byVehicle(parked(vehicles), feet)) return;
  // An empty prompt means no contract spot answers at these feet. offerContract uses the same test
  // to decide whether to show its key, so the key and the press agree.
  if (c->prompt(feet).empty()) return;
  // With no contract the press opens the offer form. With one under way, the ledger opens only
  // when deliver accepts these feet.
  if (c->state == contractState::none) {
    m->open(screen::offerScreen);
  } else if (c->deliver(feet)) {
    m->open(screen::ledgerScreen);
    // The stamp goes onto the ledger page that was just opened.
    m->stampOn("SETTLED", ledgerCredit, screen::ledgerScreen);
  }
  // The press does nothing else this frame, and the world stands still behind the form at once.
  *intent = character::Intent{};
  if (controls != nullptr) controls->Enabled = false;
  if (physics::Settings* ps = res->physics.TryGet()) ps->Paused = true;
}

void offerContract(contractWalkers* players, contractVehicles* vehicles, offerContractRes* res) {
  const contracts* c = res->deal.TryGet();
  vehicle::Prompt* shown = res->prompt.TryGet();
  // Uses the same stand-still rule as contractThings, and the prompt resource must exist to be
  // written into.
  if (shown == nullptr || blocked(c, res->pages.TryGet(), res->driving.TryGet(), res->spots.TryGet())) return;
  // A non-empty Key means the vehicles' offer already claimed the prompt this frame, so it is left
  // untouched.
  if (!shown->Key.empty()) return;  // the vehicle's offer wins
  auto [player, tr, cc, tv, intent, ok] = players->Single();
  // No press is needed here: the prompt shows whenever the single player stands grounded and idle
  // within reach.
  if (!ok || !cc->Grounded || tv->Mode != character::Anim::Idle) return;
  if (intent->Hold == character::Anim::Fix) return;  // working at a spot
  const rl::Vector3 feet = feetOf(*tr, *cc);
  // Uses the same vehicle precedence as contractThings, so the key shown and what the press does
  // agree.
  if (byVehicle(parked(vehicles), feet)) return;
  std::string text = c->prompt(feet);
  if (text.empty()) return;
  shown->Key = std::string(contractKey);
  shown->Text = std::move(text);
}

void drawContractHUD(
    korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts, korrin::Res<menu>* m,
    korrin::Res<contracts>* deal,
    korrin::Query1Where<korrin::transform::Transform, korrin::With<character::Player>>* players,
    korrin::Res<vehicle::Driving>* driving) {
  const contracts* c = deal->TryGet();
  if (c == nullptr) return;
  // An open page hides the whole HUD. A missing menu does not hide it.
  if (const menu* pages = m->TryGet(); pages != nullptr && pages->screen() != screen::none) return;
  const korrin::window::Window& win = *window->Get();
  RlDraw2D ink;
  const painter p = newPainter(*fonts->Get(), win, ink);
  // The summary draws whenever contracts exist. The notice needs a contract under way and a single
  // player.
  drawAccountSummary(p, win.Width, *c);
  if (!c->ongoing) return;
  auto [player, tr, ok] = players->Single();
  if (!ok) return;
  const vehicle::Driving* d = driving->TryGet();
  // A missing Driving resource counts as on foot.
  drawContractNotice(p, *c, tr->Translation, d != nullptr && d->Active());
}

// ---- Injuries -----------------------------------------------------------------------------------

rl::Vector3 recoveryFeet() { return arrival + rl::Vector3{0, 0.05f, 0}; }

const char* injuryTitle(character::LifeState s) {
  return s == character::LifeState::Dead ? "Dead" : "Critical condition";
}

std::string injuryDetail(float impactSpeed) {
  // Converts m/s to km/h by multiplying by 3.6, and {:.0f} rounds to a whole number. For example,
  // 12.5 m/s shows as "45 km/h".
  return fmt::format("Vehicle impact · {:.0f} km/h", static_cast<double>(impactSpeed) * 3.6);
}

const char* injuryAction(character::LifeState s) {
  return s == character::LifeState::Dead ? "Respawn at the Pads" : "Emergency recovery at the Pads";
}

rl::Rectangle drawInjuryNotice(const painter& p, int width, int height, const character::Health& h) {
  const float s = p.s;
  const rl::Rectangle panel = injuryNoticeRect(p, width, height);
  p.fill(panel, colPanel);
  const float x = panel.x, y = panel.y, tx = x + 16 * s;
  p.text(injuryTitle(h.State), {tx, y + 12 * s}, 24, weight::sansSemi, colAccent);
  // The temporary string lives until the end of the full expression, so c_str stays valid during
  // the call.
  p.text(injuryDetail(h.ImpactSpeed).c_str(), {tx, y + 48 * s}, 14, weight::sansSemi, colText);
  // keycap returns the cap's width, so the action text starts 8 design units after the cap. Every
  // offset is scaled by the painter's s.
  const float w = p.keycap("R", {tx, y + 76 * s}, 13);
  p.text(injuryAction(h.State), {tx + w + 8 * s, y + 80 * s}, 14, weight::sansSemi, colText);
  return panel;
}

void recoveryActors::InitParam(korrin::ecs::World& w) {
  players.InitParam(w);
  cameras.InitParam(w);
}

void recoverPlayer(korrin::Res<korrin::input::ButtonInput<korrin::input::Key>>* keys, korrin::Res<menu>* m,
                   recoveryActors* actors, korrin::Commands* cmd, korrin::Res<physics::Settings>* physics) {
  // Recovery waits while a page is open or physics is paused, so R cannot revive the player behind
  // a form.
  if (const menu* pages = m->TryGet(); pages != nullptr && pages->screen() != screen::none) return;
  if (const physics::Settings* ps = physics->TryGet(); ps != nullptr && ps->Paused) return;
  korrin::input::ButtonInput<korrin::input::Key>* k = keys->TryGet();
  // One press revives; a later one of the frame finds the player well, as a frame later it would.
  if (k == nullptr || k->Presses(rl::KEY_R) == 0) return;
  auto [player, health, tr, ok] = actors->players.Single();
  // A healthy player leaves R alone, and the keys are not cleared.
  if (!ok || health->State == character::LifeState::Healthy) return;
  // The body's centre stands 0.9 m above the feet; the cameras move by the same shift so the
  // camera's smoothing has nothing to catch up.
  const rl::Vector3 shift = (recoveryFeet() + rl::Vector3{0, 0.9f, 0}) - tr->Translation;
  actors->cameras.Each(
      [&](korrin::Entity, transform::Transform* cam) { cam->Translation = cam->Translation + shift; });
  character::Revive(cmd, player, recoveryFeet());
  // This empties every key press of the frame, not just R. Because this system runs before
  // "character.Input", the character never sees the keys.
  k->Clear();
}

bool injuryShown(const character::Health& h) { return h.State != character::LifeState::Healthy; }

void drawInjury(korrin::Res<korrin::window::Window>* window, korrin::Res<uiFonts>* fonts,
                korrin::Res<menu>* m,
                korrin::Query1Where<character::Health, korrin::With<character::Player>>* players) {
  auto [player, health, ok] = players->Single();
  if (!ok || !injuryShown(*health)) return;
  if (const menu* pages = m->TryGet(); pages != nullptr && pages->screen() != screen::none) return;
  const korrin::window::Window& win = *window->Get();
  RlDraw2D ink;
  drawInjuryNotice(newPainter(*fonts->Get(), win, ink), win.Width, win.Height, *health);
}

// recoverySet lets other systems order themselves before recovery. Running before
// "character.Input" is what makes the cleared keys invisible to the character.
void injuryPlugin::Build(korrin::App& app) {
  app.AddSystems(korrin::Update, korrin::Fn5<recoverPlayer>()
                                     .Named("game.recoverPlayer")
                                     .InSet(recoverySet)
                                     .Before(korrin::SystemSet(character::Input)));
  app.AddSystems(korrin::Render, korrin::Fn4<drawInjury>().InSet(korrin::render::Draw2D));
}

}  // namespace game
