// game/crowd/people_cull.h: what people and vehicles cost to draw and simulate (part of the crowd).
//
// `cullPeople` decides for every character body each frame whether it is drawn, only casts a
// shadow or is hidden, whether it casts shadows at all, keeps its outline pass and its simulated
// cloth, is animated in lockstep (`character::Distant`), and how often the physics moves its
// controller. Cloth is the scarcest: only the four nearest visible people have it, the fifth and
// sixth keep what they had. `cullVehicles` draws, shadows or hides vehicle shells and wheels by the
// rules of the world's models (cull.h). Components change only when a decision changes, so a steady
// crowd queues no commands.
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "character/entity.h"
#include "game/env/cull.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/render/cloth.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "vehicle/plugin.h"

namespace game {

// ---- Settings -----------------------------------------------------------------------------------

inline constexpr float personLift = 0.9f;       // a person's centre above its body origin (m)
inline constexpr float personRadius = 1.1f;     // a person's bounding sphere (m)
inline constexpr float personSight = 45;        // farthest a person is drawn (m)
inline constexpr float personShadowReach = 20;  // an unseen person below this still shadows (m)
inline constexpr float personCastReach = 12;    // people cast shadows below this (m)
inline constexpr float personDetailReach = 10;  // outline and full animation below this (m)
inline constexpr float clothGain = 8;           // cloth is gained below this (m)
inline constexpr float clothKeep = 10;          // cloth is kept below this (m)

// ---- Plain data ---------------------------------------------------------------------------------

// One person within cloth reach, for the cloth ranking.
struct nearPerson {
  korrin::Entity body;  // the body entity
  float far = 0;        // distance from the camera to its centre (m)
};

// What `cullPeople` last decided for one entity (a body or one of its descendants).
struct personState {
  bool casts = true;                            // casts shadows (no `NotShadowCaster`)
  bool distant = false;                         // carries `character::Distant` (bodies only)
  std::optional<korrin::render::Passes> lines;  // the outline passes taken off it
  std::optional<korrin::render::Cloth> cloth;   // the cloth taken off it
  std::uint64_t seen = 0;                       // the frame it was last decided on
};

// Local state of `cullPeople`.
struct peopleCulling {
  culling drawn;                                           // drawn states (its bounds are not used)
  std::unordered_map<korrin::Entity, personState> people;  // per entity: the other decisions
  std::vector<korrin::Entity> clothed;                     // the bodies that keep cloth, from the last frame
  std::vector<korrin::Entity> nextClothed;                 // scratch for the new set
  std::vector<nearPerson> near;                            // scratch: the cloth ranking
  std::vector<korrin::Entity> gone;                        // scratch: entities to forget
  std::uint64_t frame = 0;                                 // runs so far

  // The record of `e`, made (casting, not distant, nothing stashed) on first sight.
  personState& of(korrin::Entity e);
  // Adds `NotShadowCaster` when `e` must stop casting and removes it when it must cast again.
  void cast(korrin::Commands& cmd, korrin::Entity e, personState& s, bool casts);
  // Off: takes the entity's `Passes` (if any) off and keeps it; on: puts kept passes back.
  void outline(korrin::Commands& cmd, korrin::Entity e, personState& s, bool on,
               korrin::Query1Where<const korrin::render::Passes>& passes);
  // The same for `Cloth`.
  void drape(korrin::Commands& cmd, korrin::Entity e, personState& s, bool on,
             korrin::Query1Where<const korrin::render::Cloth>& cloth);
  // Whether `body` kept cloth last frame.
  bool wasClothed(korrin::Entity body) const;
};

// The view of the crowd (one system parameter of `cullPeople`).
struct crowdView {
  korrin::Query2Where<const korrin::transform::Transform, const korrin::render::Camera3d> cameras;
  korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Player>> players;
  korrin::Res<korrin::window::Window> win;
  korrin::Query1Where<const korrin::render::Passes> passes;
  korrin::Query1Where<const korrin::render::Cloth> cloth;
  korrin::Query0Where<korrin::With<character::Body>> people;
  korrin::Query1Where<korrin::physics::CharacterController> moves;
  korrin::Hierarchy hier;
  korrin::Res<character::Family> fam;

  // Binds every field in order.
  void InitParam(korrin::ecs::World& world);
};

// ---- Systems ------------------------------------------------------------------------------------

using peopleBodies = korrin::Query2Where<const korrin::transform::GlobalTransform, const character::Body,
                                         korrin::With<korrin::render::Model3d>>;
using vehicleModels =
    korrin::Query2Where<const korrin::render::Model3d, const korrin::transform::GlobalTransform,
                        korrin::With<vehicle::Shell>>;
using wheelModels =
    korrin::Query2Where<const korrin::render::Model3d, const korrin::transform::GlobalTransform,
                        korrin::With<vehicle::WheelOf>>;

// "game.cullPeople" (Update, after "game.cullMerged"): the drawn state, shadows, outline, cloth,
// lockstep tag and controller update interval of every body and its descendants.
void cullPeople(korrin::Commands* cmd, peopleBodies* bodies, crowdView* crowd,
                korrin::Local<peopleCulling>* state);

// "game.cullVehicles" (Update, after `cullPeople`): shells and wheels drawn, shadow only or hidden.
void cullVehicles(
    korrin::Commands* cmd,
    korrin::Query2Where<const korrin::transform::Transform, const korrin::render::Camera3d>* cameras,
    vehicleModels* shells, wheelModels* wheels,
    korrin::Res<korrin::asset::Assets<korrin::render::Model>>* store,
    korrin::Res<korrin::window::Window>* window, korrin::Local<culling>* state);

}  // namespace game
