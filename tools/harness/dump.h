// The game's state as JSON: the systems that fill it at the end of each frame, and the parts the
// run adds (a shot's picture, the memory) and the dump file holds.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "tools/harness/picture.h"
#include "tools/harness/probes.h"

namespace korrin {
class App;
}

namespace harness {

struct session;

// Fills `out` with the game's state at the end of each frame ("harness.state").
void addStateSystem(korrin::App& app, nlohmann::json* out);

// Adds what the driving view shows to `out`, after "harness.state" has filled it.
void addDrivingState(korrin::App& app, nlohmann::json* out);

// Adds the identity panel's state under "menu.identity" (identity_state.cpp).
void addIdentityState(korrin::App& app, nlohmann::json* out);

// A shot's holes ("below", "sky") and sky band ("band") into the state's "shot".
void addPicture(nlohmann::json* shot, const groundHoles& holes, const skyBand& band);

// The state as a dump file holds it: with the per-frame stats since the previous dump and the
// memory now, which the state leaves out (kept there, every frame would copy them).
nlohmann::json dumpFile(const session& s);

}  // namespace harness
