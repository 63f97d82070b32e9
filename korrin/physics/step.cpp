// Stepping the world and turning its contact events into collision events between entities.
#include "korrin/physics/hooks.h"

namespace korrin::physics {

void step(Res<simulation>* w, Res<Settings>* settings, Res<Time>* time) {
  const Settings& s = *settings->Get();
  if (s.Paused) return;
  simulation& pw = *w->Get();
  const rl::Vector3 g = s.Gravity;
  if (!pw.gravSet || g.x != pw.gravity.x || g.y != pw.gravity.y || g.z != pw.gravity.z) {
    pw.jolt->SetGravity(g);
    pw.gravity = g;
    pw.gravSet = true;
  }
  const float dt = time->Get()->DeltaSecs();
  const int steps = s.Substeps < 1 ? 1 : s.Substeps;
  if (Status st = pw.jolt->Step(dt, steps); !st) Fatal(st.error().Text());
}

void sendCollisions(Res<simulation>* w, EventWriter<CollisionStarted>* started,
                    EventWriter<CollisionEnded>* ended) {
  simulation& pw = *w->Get();
  pw.contacts.clear();
  if (pw.jolt != nullptr && !pw.jolt->Empty()) pw.jolt->DrainContacts(pw.contacts);
  for (const jolt::Contact& c : pw.contacts) {
    auto a = pw.entities.find(c.Body1);
    auto b = pw.entities.find(c.Body2);
    if (a == pw.entities.end() || b == pw.entities.end()) continue;
    if (c.Began) {
      started->Send(CollisionStarted{a->second, b->second, c.Point, c.Normal});
    } else {
      ended->Send(CollisionEnded{a->second, b->second});
    }
  }
  // Only now: the contacts that ended with a removed body still named its entity above.
  for (jolt::BodyID id : pw.removed) pw.entities.erase(id);
  pw.removed.clear();
}

}  // namespace korrin::physics
