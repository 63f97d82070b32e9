// game/camera.h: the one play camera (part of the shell).
//
// The camera orbits a point 0.7 m above the player under mouse control, swings back behind the
// player when they walk and the mouse has rested, and is pulled in front of walls by a spring arm
// and kept above the ground. While the player drives the same orbit becomes a chase camera. Two
// Update systems do the work after the characters have acted: `steerCamera` turns the orbit,
// `follow` places the camera. The orbit's horizontal forward goes to the player's input every
// frame, so "forward" always means away from the camera.
#pragma once

#include <functional>

#include "character/entity.h"
#include "character/roster.h"
#include "game/env/terrain.h"
#include "game/screens.h"
#include "korrin/input/input.h"
#include "korrin/korrin.h"
#include "korrin/physics/physics.h"
#include "korrin/platform/math.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"
#include "korrin/window/window.h"
#include "vehicle/plugin.h"

namespace game {

// ---- Constants ----------------------------------------------------------------------------------

inline constexpr float pitchMin = -0.43633232f;   // lowest pitch (−25°, rad)
inline constexpr float pitchMax = 1.1344640f;     // highest pitch (65°, rad)
inline constexpr float pitchRest = 0.2617994f;    // the pitch the orbit eases back to (15°, rad)
inline constexpr float chasePitch = 0.20943952f;  // the pitch of the chase camera (12°, rad)
inline constexpr float orbitDistance = 4.6f;      // distance when `orbit.distance` is 0 or less (m)
inline constexpr float turnRate = 0.004f;         // rad per pixel of mouse movement
inline constexpr float recenterWait = 1.5f;       // rest of the mouse before walking recenters (s)
inline constexpr float recenterLimit = 1.7453292519943295f;  // widest swing behind a walker (100°)
inline constexpr float chaseWait = 0.6f;                     // rest of the mouse before the chase swings (s)
inline constexpr float chaseSpeed = 1.5f;  // least forward speed that counts as driving (m/s)

// ---- Plain data ---------------------------------------------------------------------------------

// A camera placement relative to the player's position.
struct shot {
  rl::Vector3 offset{};  // eye, relative to the player (m)
  rl::Vector3 look{};    // point looked at, relative to the player (m)
};

// The look offset of the play camera: 0.7 m above the player's position.
inline constexpr rl::Vector3 orbitLook{0, 0.7f, 0};
// The wardrobe's view of the player from the front.
inline constexpr shot front{{0, 0.25f, 3.1f}, {0, 0.05f, 0}};

// The camera's bearing and height around the player (resource).
struct orbit {
  float yaw = 0;             // rad in (−π, π]; 0 puts the camera on the player's +z side
  float pitch = pitchRest;   // rad in [−25°, 65°]; positive looks down on the player
  float still = 0;           // seconds since the mouse last turned the camera
  float distance = 0;        // from the look point (m); 0 or less means 4.6; set by driving
  korrin::Entity exclude{};  // body the spring arm ignores; zero means the player

  // The play shot: the eye at `distance` around the look point 0.7 m above the player.
  game::shot shot() const;
  // The camera's forward on the ground: (−sin yaw, 0, −cos yaw).
  rl::Vector3 forward() const;
  // Turns by a mouse movement (pixels): right turns the view right, down raises the camera.
  void turn(float dx, float dy);
  // Eases the orbit behind `heading` (rad) while walking, once the mouse has rested 1.5 s, unless
  // the player walks towards the camera (more than 100° from behind).
  void recenter(float heading, bool moving, float dt);
  // Eases the orbit behind a moving vehicle's `heading` after 0.6 s of mouse rest, from any side.
  void chase(float heading, bool moving, float dt);
};

// ---- Free functions -----------------------------------------------------------------------------

// `a` brought into (−π, π]: the IEEE remainder by 2π, with −π turned into π.
float wrap(float a);
// The title form's shot at title time `t` (s): a sway of ±0.6 rad in front of the player.
shot orbiting(double t);
// Slides eye and target sideways by `x` half-widths of the view (x: the share of the screen width
// a form covers from the left). The look point appears x half-widths right of the centre.
std::pair<rl::Vector3, rl::Vector3> frame(rl::Vector3 eye, rl::Vector3 target, float x, float fovy,
                                          float aspect);

// A sweep of the camera's capsule: the hit distance along `delta` (m) and whether anything was hit.
using sweepFn = std::function<std::pair<float, bool>(rl::Vector3 from, rl::Vector3 delta)>;
// Where a camera moving from `from` towards `to` must stop: 0.05 m before the first hit of a
// capsule (radius 0.2 m, height 0.4 m) swept along the way, never behind `from`.
rl::Vector3 springArm(const sweepFn& sweep, rl::Vector3 from, rl::Vector3 to);
// The same against the physics world, ignoring the bodies of `exclude`.
rl::Vector3 springArm(korrin::physics::Physics& physics, rl::Vector3 from, rl::Vector3 to,
                      korrin::Entity exclude);

// What the chase camera needs of the vehicle the player drives.
struct drivenView {
  korrin::Entity vehicle{};  // the driven vehicle; zero when the player drives nothing
  float camera = 0;          // the vehicle's own camera distance (m)
  rl::Quaternion pose{};     // the vehicle's rotation
  float speed = 0;           // signed speed along the vehicle's forward (m/s)
};
// The driving view's step ("game.steerDriving" applies it to `vehicle.Driving`): on foot the orbit
// goes back to its own distance and arm; driving, it takes the vehicle's distance and ignores its
// body, and while no page is open it chases the heading of a vehicle going forward faster than
// 1.5 m/s.
void steerDrivingWith(orbit& o, const drivenView& d, bool pageOpen, float dt);
// "game.steerDriving" (Update, chain A): `steerDrivingWith` from the vehicle the player drives;
// the chase stands still while a page is open.
void steerDriving(korrin::Res<orbit>* o, korrin::Res<menu>* pages, korrin::Res<vehicle::Driving>* driving,
                  korrin::Res<korrin::Time>* time);

// What `follow` did to one camera in one frame, for the harness and the tests.
struct placed {
  rl::Vector3 eye{};    // the camera's new translation
  rl::Vector3 pivot{};  // the point it looks at
};

// The camera step of `follow` for one camera, pure but for the sweep: from the player's drawn
// position `pos`, the chosen shot, the screen state, the smoothing factor `k`, the camera's
// current translation and the smoothed look point (updated in place). `armed` screens use the
// spring arm and the floor; the others look at the smoothed point.
placed placeCamera(rl::Vector3 pos, const shot& s, float shift, float fovy, float aspect, float k,
                   rl::Vector3 translation, rl::Vector3& aimAt, bool& aimSet, bool armed,
                   const sweepFn& sweep);

// The shot and smoothing rate (1/s) for a screen state (wardrobe: front; title at the bottom:
// the title sway; otherwise the orbit).
std::pair<shot, float> chooseShot(const screens& sc, const orbit& o);
// The share of the screen's width the view slides by to free the top page's panel: none in play,
// on the contract offer and the ledger, or in a window without width; at most 0.6.
float sideShift(const screens& sc, int width);
// Whether the spring arm and the floor apply on a top screen (0, 5, 6 and 7).
bool armedScreen(screen top);

// ---- Systems ------------------------------------------------------------------------------------

// The smoothed look point of `follow` (per-system state).
struct aiming {
  rl::Vector3 at{};         // the smoothed look point (world)
  bool set = false;         // `at` holds a value
  korrin::Entity camera{};  // the camera `follow` placed last; zero before the first
  rl::Vector3 eye{};        // where `follow` left that camera (world)
};

// The player's intent as the walking recentre reads it: seated players are left out.
using walkers =
    korrin::Query1Where<const character::Intent,
                        korrin::And<korrin::With<character::Player>, korrin::Without<character::Seated>>>;

// "game.steerCamera" (Update): captures the pointer while no page is open (recorded in the menu;
// no capture in a world without one), turns the orbit with
// the mouse, recenters it behind a walking player and hands its forward to the player's input.
void steerCamera(
    korrin::Res<orbit>* o, korrin::StoreAccess* world, korrin::Res<korrin::input::Mouse>* mouse,
    korrin::Res<korrin::input::ButtonInput<korrin::input::MouseButton>>* buttons,
    korrin::Res<character::View>* view, walkers* players,
    korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Body>>* bodies,
    korrin::Res<korrin::Time>* time);

// The frame and fixed clocks (one system parameter).
struct clock {
  korrin::Res<korrin::Time> time;
  korrin::Res<korrin::FixedTime> fixed;

  // Binds both resources.
  void InitParam(korrin::ecs::World& world);
};

// Where the play camera looked in the last frame (resource, optional): the game has none; the
// script harness inserts one so that its dumps can say where the view aims.
struct lookedAt {
  rl::Vector3 at{};  // the point the camera turned to (world)
  bool set = false;  // a camera was placed
};

// "game.follow" (Update): places every camera on the chosen shot around the player's drawn
// position, smoothed, with the spring arm against walls and the floor on play screens. A camera
// that something else moved since the last frame (a recovery or a teleport carrying it along with
// the player) takes the smoothed look point along by the same offset, so the view keeps its aim.
void follow(korrin::Query2Where<const korrin::transform::Transform, const character::MotionSamples,
                                korrin::With<character::Player>>* players,
            korrin::Query2Where<korrin::transform::Transform, korrin::render::Camera3d>* cameras,
            korrin::StoreAccess* world, clock* clk, korrin::Res<korrin::window::Window>* window,
            korrin::Local<aiming>* aim, korrin::physics::Physics* physics, korrin::Res<orbit>* o);

// ---- The body at the camera's near limit ---------------------------------------------------------

// How close the camera may come to the player's capsule before the body stops being drawn (m):
// pushed against a wall, the camera would otherwise look into the player's head.
inline constexpr float nearBody = 0.6f;

// Whether an eye at `eye` lies within `nearBody` of the surface of a standing capsule
// (`character::CapsuleHeight` high, `character::CapsuleRadius` wide) centred on `centre` (world).
bool insideNearBody(rl::Vector3 eye, rl::Vector3 centre);

// What `hideNearBody` last did (its local state).
struct nearBodyState {
  korrin::Entity body{};  // the body it hid; zero: none hidden
  std::size_t parts = 0;  // how many entities (body and descendants) were marked
};

// "game.hideNearBody" (Update, right after `follow`): while the active camera is inside the near
// distance of the player, the player's body and everything below it (garments, hair) only cast
// their shadow (`render::ShadowOnly`); from farther out they are drawn again.
void hideNearBody(
    korrin::Query1Where<const korrin::transform::Transform, korrin::With<character::Player>>* players,
    korrin::Query2Where<const korrin::transform::Transform, const korrin::render::Camera3d>* cameras,
    korrin::Query0Where<korrin::With<character::Body>>* bodies, korrin::Hierarchy* hierarchy,
    korrin::Local<nearBodyState>* state, korrin::Commands* cmd);

}  // namespace game
