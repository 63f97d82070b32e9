// Character controllers in the physics plugin: one virtual character per `CharacterController`,
// built from the controller's radius, height and slope, rebuilt when they change, fed the walking
// velocity with gravity before each world step and read back after it. Also the character's
// handle (`jolt::Character`) and `Physics::ResizeCharacter`.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <utility>

#include "korrin/physics/hooks.h"

namespace korrin::physics {

namespace jolt {

namespace {
rl::Vector3 read(const KRN_Character* c, void (*get)(const KRN_Character*, float*)) {
  float v[3];
  get(c, v);
  return {v[0], v[1], v[2]};
}
}  // namespace

Character& Character::operator=(Character&& o) noexcept {
  if (this != &o) {
    Close();
    c_ = std::exchange(o.c_, nullptr);
  }
  return *this;
}

void Character::Close() {
  if (c_ == nullptr) return;
  KRN_Character_Delete(c_);
  c_ = nullptr;
}

void Character::Update(float dt, float stepUp) { KRN_Character_Update(c_, dt, stepUp); }
void Character::UpdateControlled(float dt) { KRN_Character_UpdateControlled(c_, dt); }
rl::Vector3 Character::Position() const { return read(c_, KRN_Character_GetPosition); }
void Character::SetPosition(rl::Vector3 p) {
  const float a[3] = {p.x, p.y, p.z};
  KRN_Character_SetPosition(c_, a);
}
rl::Vector3 Character::Velocity() const { return read(c_, KRN_Character_GetVelocity); }
void Character::SetVelocity(rl::Vector3 v) {
  const float a[3] = {v.x, v.y, v.z};
  KRN_Character_SetVelocity(c_, a);
}
rl::Vector3 Character::GroundVelocity() const { return read(c_, KRN_Character_GetGroundVelocity); }
rl::Vector3 Character::GroundNormal() const { return read(c_, KRN_Character_GetGroundNormal); }
bool Character::Supported() const { return KRN_Character_IsSupported(c_) != 0; }
BodyID Character::InnerBody() const { return KRN_Character_InnerBody(c_); }

std::shared_ptr<Character> WorldHandle::NewCharacter(Shape* shape, rl::Vector3 position, float maxSlope,
                                                     float supportRadius) {
  const float p[3] = {position.x, position.y, position.z};
  return std::make_shared<Character>(KRN_Character_New(w_, shape->get(), p, maxSlope, supportRadius));
}

}  // namespace jolt

namespace {

// Exact comparison; a NaN never equals anything, so it always counts as a change.
bool same(float a, float b) { return a == b; }
bool same(rl::Vector3 a, rl::Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float slopeOf(const CharacterController& cc) { return cc.MaxSlope <= 0 ? DefaultMaxSlope : cc.MaxSlope; }

// What every removal of a character (component or whole entity) does.
void forgetCharacter(simulation& w, character* ch) {
  if (w.jolt != nullptr && !w.jolt->Empty() && ch->c != nullptr) ch->c->Close();
  // The inner body keeps naming its entity until the next collision pass.
  w.removed.push_back(ch->body);
}

void rebuildCharacters(Query2Where<CharacterController, character>* q, Commands* cmd) {
  q->Each([&](Entity e, CharacterController* cc, character* ch) {
    if (same(cc->Radius, ch->config.radius) && same(cc->Height, ch->config.height) &&
        same(cc->MaxSlope, ch->config.maxSlope))
      return;
    // The observer deletes the character when this is applied; createCharacters builds the new one.
    cmd->Entity(e).Remove<character>();
  });
}

void createCharacters(Query2Where<CharacterController, transform::Transform, Without<character>>* q,
                      Res<simulation>* w, Commands* cmd) {
  simulation& pw = *w->Get();
  q->Each([&](Entity e, CharacterController* cc, transform::Transform* tr) {
    const float r = cc->Radius <= 0 ? DefaultCharacterRadius : cc->Radius;
    const float h = std::max(cc->Height, 2 * r + 0.01f);
    Result<jolt::Shape> shape = jolt::NewCapsule(h / 2 - r, r);
    if (!shape) Fatalf("physics: entity {}: {}", e, shape.error().Text());
    std::shared_ptr<jolt::Character> c = pw.jolt->NewCharacter(&*shape, tr->Translation, slopeOf(*cc), r);
    shape->Release();  // the character holds its own reference
    const jolt::BodyID inner = c->InnerBody();
    // A character the full world gave no inner body meets nothing that could name it.
    if (inner != jolt::InvalidBody) pw.entities[inner] = e;
    cmd->Entity(e).Insert(C(character{std::move(c), inner, characterConfigOf(*cc), 0, 0}));
  });
}

void moveCharacters(Query3Where<CharacterController, character, transform::Transform>* q,
                    Res<Settings>* settings, Res<Time>* time) {
  const Settings& s = *settings->Get();
  const float dt = time->Get()->DeltaSecs();
  if (s.Paused || !(dt > 0)) return;
  const rl::Vector3 g = s.Gravity;
  q->Each([&](Entity e, CharacterController* cc, character* ch, transform::Transform* tr) {
    // Characters with the same `Every` fall on different steps: the phase comes from the entity.
    // Unsigned, so the count wraps after 2^32 steps instead of overflowing.
    if (ch->turn == 0) ch->turn = e.index;
    ch->turn += 1;
    ch->owed += dt;
    cc->Stepped = cc->Every <= 1 || ch->turn % static_cast<std::uint32_t>(cc->Every) == 0;
    if (!cc->Stepped) return;
    const float t = std::exchange(ch->owed, 0.0f);
    jolt::Character& c = *ch->c;
    // The transform is authoritative: writing it teleports the character.
    if (!same(c.Position(), tr->Translation)) c.SetPosition(tr->Translation);
    rl::Vector3 v;
    if (cc->Controlled) {
      v = cc->Walk;
    } else if (cc->Grounded && cc->Velocity.y <= 0) {
      // On the ground the character takes its vertical speed from what it stands on.
      v = {cc->Walk.x, c.GroundVelocity().y, cc->Walk.z};
    } else {
      v = {cc->Walk.x + g.x * t, cc->Velocity.y + g.y * t, cc->Walk.z + g.z * t};
    }
    c.SetVelocity(v);
    if (cc->Controlled) {
      c.UpdateControlled(t);
    } else {
      c.Update(t, cc->StepHeight);
    }
  });
}

void pullCharacters(Query3Where<CharacterController, character, transform::Transform>* q,
                    Res<Settings>* settings) {
  if (settings->Get()->Paused) return;
  q->Each([&](Entity, CharacterController* cc, character* ch, transform::Transform* tr) {
    if (!cc->Stepped) return;
    const jolt::Character& c = *ch->c;
    tr->Translation = c.Position();
    cc->Velocity = c.Velocity();
    cc->GroundNormal = c.GroundNormal();
    cc->Grounded = c.Supported() && cc->GroundNormal.y >= std::cos(slopeOf(*cc)) - 0.001f;
  });
}

}  // namespace

characterConfig characterConfigOf(const CharacterController& cc) {
  return {cc.Radius, cc.Height, cc.MaxSlope};
}

SystemConfig rebuildCharactersSystem() { return Fn2<rebuildCharacters>(); }
SystemConfig createCharactersSystem() { return Fn3<createCharacters>(); }
SystemConfig moveCharactersSystem() { return Fn3<moveCharacters>(); }
SystemConfig pullCharactersSystem() { return Fn2<pullCharacters>(); }

void staleCharacters::InitParam(ecs::World& w) { noController.InitParam(w); }
void staleCharacters::Queue(Commands& cmd) {
  noController.Each([&](Entity e) { cmd.Entity(e).Remove<character>(); });
}

void characterAccess::InitParam(ecs::World& w) {
  store = &w;
  character = w.ComponentIdOf<physics::character>();
}
std::pair<jolt::BodyID, bool> characterAccess::InnerBody(Entity e) const {
  const auto* ch = static_cast<const physics::character*>(std::as_const(*store).TryGet(e, character));
  if (ch == nullptr) return {jolt::InvalidBody, false};
  return {ch->body, true};
}

void observeCharacters(ecs::World& store, const std::shared_ptr<simulation>& self) {
  store.Observe<character>(ecs::Removal::Entity,
                           [self](ecs::World&, Entity, character* ch) { forgetCharacter(*self, ch); });
  store.Observe<character>(ecs::Removal::Component,
                           [self](ecs::World&, Entity, character* ch) { forgetCharacter(*self, ch); });
}

void closeCharacters(ecs::World& store) {
  const ecs::ComponentId id = store.ComponentIdOf<character>();
  const ecs::FilterId f = store.RegisterFilter(std::span(&id, 1));
  for (ecs::Cursor cur = store.Open(f, std::span(&id, 1)); cur.Next();) {
    auto* ch = static_cast<character*>(cur.Column(0));
    if (ch->c != nullptr) ch->c->Close();
  }
}

bool Physics::ResizeCharacter(Entity e, CharacterController* cc, transform::Transform* tr, float height) {
  if (2 * cc->Radius >= height) return false;
  // The capsule of the new height standing on the same base as the current one.
  rl::Vector3 centre = tr->Translation;
  centre.y += (height - cc->Height) * 0.5f;
  if (OverlapCapsuleExcluding(centre, cc->Radius, height, e)) return false;
  cc->Height = height;
  tr->Translation = centre;
  return true;
}

}  // namespace korrin::physics
