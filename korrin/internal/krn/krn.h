/*
 * krn: the flat physics interface of the engine, a C-callable set of plain functions over Bullet.
 *
 * What it does: one world record per simulation (bodies, contacts, stepping, gravity), collision
 * shapes with exact mass properties, rigid bodies with the engine's motion kinds and layers, a
 * contact buffer that turns the collision pipeline into begin/end events, and world queries (ray,
 * capsule overlap, capsule sweep), virtual characters moved by sweeps (our own mover, not
 * Bullet's), and wheeled and motorcycle vehicles (our own controllers, not Bullet's).
 *
 * Conventions: a vector is 3 floats (x, y, z); a transform is 7 floats (position x, y, z, then the
 * rotation quaternion x, y, z, w; a zero quaternion means the identity). Flags are int (0 false,
 * anything else true); boolean results are exactly 1 or 0. Units: metres, seconds, radians,
 * kilograms, newtons. Every function is called from one thread (the main thread) and never throws.
 * Non-finite inputs are ignored (the call does nothing) with one warning on standard error.
 */
#ifndef KORRIN_INTERNAL_KRN_KRN_H
#define KORRIN_INTERNAL_KRN_KRN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Ids, handles and constants ---------------------------------------------------------- */

/* A body id as a world issues it; stale ids (of destroyed bodies) name no body. */
typedef uint32_t KRN_BodyID;
/* No body. */
#define KRN_INVALID_BODY 0xFFFFFFFFu

/* Opaque world: everything one simulation owns. */
typedef struct KRN_World KRN_World;
/* Opaque, reference-counted collision shape; may outlive the worlds that use it. */
typedef struct KRN_Shape KRN_Shape;

/* Object layers. */
enum {
  KRN_LAYER_NON_MOVING = 0, /* static bodies that are not sensors */
  KRN_LAYER_MOVING = 1,     /* kinematic and dynamic bodies, sensors */
  KRN_LAYER_CHARACTER = 2,  /* bodies created with the character flag */
  KRN_LAYER_VEHICLE = 3     /* bodies that carry a vehicle */
};
/* Broad-phase layers. */
enum { KRN_BP_NON_MOVING = 0, KRN_BP_MOVING = 1 };

/* Motion kinds of KRN_BodySettings.motion (any other value counts as dynamic). */
enum { KRN_STATIC = 0, KRN_KINEMATIC = 1, KRN_DYNAMIC = 2 };

/* Degrees of freedom of KRN_BodySettings.allowedDOFs. */
enum {
  KRN_DOF_TRANSLATION_X = 1,
  KRN_DOF_TRANSLATION_Y = 2,
  KRN_DOF_TRANSLATION_Z = 4,
  KRN_DOF_ROTATION_X = 8,
  KRN_DOF_ROTATION_Y = 16,
  KRN_DOF_ROTATION_Z = 32,
  KRN_DOF_ALL = 63
};

/* Kinds of KRN_ContactEvent.kind. */
enum { KRN_CONTACT_BEGIN = 0, KRN_CONTACT_END = 1 };

/* Step result bits: some contacts were dropped because a cache was full. */
enum { KRN_STEP_MANIFOLDS_FULL = 1, KRN_STEP_PAIRS_FULL = 2, KRN_STEP_CONSTRAINTS_FULL = 4 };

/* ---- Records ----------------------------------------------------------------------------- */

/* One begin or end of touching between two bodies. */
typedef struct KRN_ContactEvent {
  KRN_BodyID body1; /* first body */
  KRN_BodyID body2; /* second body */
  int kind;         /* KRN_CONTACT_BEGIN or KRN_CONTACT_END */
  float point[3];   /* world-space contact point on body1 (zero in an end event) */
  float normal[3];  /* world-space unit normal from body1 towards body2 (zero in an end event) */
} KRN_ContactEvent;

/* Body description; fill with KRN_BodySettings_Default first. */
typedef struct KRN_BodySettings {
  KRN_Shape* shape;         /* the body's shape (the body takes its own reference) */
  float transform[7];       /* position and rotation of the body origin (world space) */
  float linearVelocity[3];  /* initial linear velocity (m/s) */
  float angularVelocity[3]; /* initial angular velocity (rad/s) */
  int motion;               /* KRN_STATIC, KRN_KINEMATIC or KRN_DYNAMIC */
  int sensor;               /* detects contacts but is not solved against */
  int allowSleeping;        /* may fall asleep when at rest */
  int continuous;           /* continuous collision detection (fast bodies do not tunnel) */
  uint32_t allowedDOFs;     /* KRN_DOF_* bit set (63 = all) */
  float friction;           /* combined between two bodies as the geometric mean */
  float restitution;        /* combined between two bodies as the larger one [0, 1] */
  float linearDamping;      /* per second: v *= max(0, 1 - damping * dt) */
  float angularDamping;     /* per second, as linearDamping */
  float gravityFactor;      /* multiplier of the world's gravity */
  float mass;               /* kg; 0 or less: follows from the shape at 1000 kg/m^3 */
  int character;            /* put the body on the character layer */
  uint64_t userData;        /* kept with the body for the caller */
} KRN_BodySettings;

/* Result of a ray cast or capsule sweep. */
typedef struct KRN_RayHit {
  KRN_BodyID body; /* body hit */
  float fraction;  /* 0 at the start of the ray or sweep, 1 at its end */
  float point[3];  /* world-space hit point */
  float normal[3]; /* world-space unit surface normal at the hit */
} KRN_RayHit;

/* ---- Set-up and world --------------------------------------------------------------------- */

/* Sets the physics kit up once per process; later calls do nothing (thread-safe). */
void KRN_Init(void);
/* A new world for at most maxBodies bodies (0 holds none; at most 8388607). Gravity (0, -9.81, 0). */
KRN_World* KRN_World_New(uint32_t maxBodies);
/* Destroys a world with all its bodies; NULL does nothing. */
void KRN_World_Delete(KRN_World* w);
/* Advances by dt seconds (> 0) in collisionSteps substeps (<= 0 means 1); returns KRN_STEP_* bits
   (Bullet's caches grow instead of dropping contacts, so the result is 0). */
int KRN_World_Step(KRN_World* w, float dt, int collisionSteps);
/* Sets the world's gravity (m/s^2); takes effect at the next step and wakes no body. */
void KRN_World_SetGravity(KRN_World* w, const float g[3]);
/* Reads the world's gravity (m/s^2). */
void KRN_World_GetGravity(const KRN_World* w, float out[3]);
/* Copies up to cap undrained contact events, oldest first; returns how many it copied. */
int KRN_World_DrainContacts(KRN_World* w, KRN_ContactEvent* out, int cap);
/* Copies the ids of up to cap awake bodies (kinematic and dynamic; static bodies never are) into out,
   in no particular order; returns how many are awake, which may exceed cap. */
int KRN_World_ActiveBodies(const KRN_World* w, KRN_BodyID* out, int cap);

/* ---- Shapes (NULL result: the description is invalid) ------------------------------------- */

/* Box of half extents h (m), edges rounded by min(0.5 * min(h), 0.05). */
KRN_Shape* KRN_Shape_Box(const float h[3]);
/* Sphere of the given radius (m, > 0). */
KRN_Shape* KRN_Shape_Sphere(float radius);
/* Capsule along y: cylinder part of half length halfHeight plus two hemispheres of radius (m). */
KRN_Shape* KRN_Shape_Capsule(float halfHeight, float radius);
/* Cylinder along y (m), edges rounded by min(0.5 * min(radius, halfHeight), 0.05). */
KRN_Shape* KRN_Shape_Cylinder(float halfHeight, float radius);
/* Triangle mesh: nv vertices (3 floats each), ntri triangles (3 indices below nv each). */
KRN_Shape* KRN_Shape_Mesh(const float* vertices, int nv, const uint32_t* indices, int ntri);
/* Convex hull of n points (3 floats each); rounded by at most 0.05 m. */
KRN_Shape* KRN_Shape_ConvexHull(const float* points, int n);
/* inner moved by offset (m), unrotated; inner may be released afterwards. */
KRN_Shape* KRN_Shape_Offset(KRN_Shape* inner, const float offset[3]);
/* inner with its centre of mass moved by offset (m); the geometry stays where it is. */
KRN_Shape* KRN_Shape_OffsetCenterOfMass(KRN_Shape* inner, const float offset[3]);
/* The shape's centre of mass in its own space (m). */
void KRN_Shape_GetCenterOfMass(const KRN_Shape* s, float out[3]);
/* Drops the handle's reference; NULL does nothing. */
void KRN_Shape_Release(KRN_Shape* s);

/* ---- Bodies (an id that names no body in the world makes each call do nothing) ------------ */

/* Fills the defaults: dynamic, identity rotation, sleeping allowed, all DOFs, friction 0.5,
   damping 0.05, gravity factor 1, everything else 0. */
void KRN_BodySettings_Default(KRN_BodySettings* s);
/* Creates and adds a body; KRN_INVALID_BODY when the world is full or the settings are invalid. */
KRN_BodyID KRN_Body_Create(KRN_World* w, const KRN_BodySettings* s);
/* Removes a body and ends all its contacts; a stale or repeated id does nothing. */
void KRN_Body_Destroy(KRN_World* w, KRN_BodyID id);
/* Transform of the body origin (unknown id: zero position, identity rotation). */
void KRN_Body_GetTransform(const KRN_World* w, KRN_BodyID id, float out[7]);
/* Teleports the body; wakes it when activate is non-zero, else leaves its sleep state alone. */
void KRN_Body_SetTransform(KRN_World* w, KRN_BodyID id, const float t[7], int activate);
/* Gives a kinematic body the velocities that bring it to t after dt seconds (> 0). */
void KRN_Body_MoveKinematic(KRN_World* w, KRN_BodyID id, const float t[7], float dt);
/* Linear (m/s) then angular (rad/s) velocity. */
void KRN_Body_GetVelocity(const KRN_World* w, KRN_BodyID id, float out[6]);
/* Sets linear then angular velocity and wakes the body. */
void KRN_Body_SetVelocity(KRN_World* w, KRN_BodyID id, const float v[6]);
/* Force (N) at the centre of mass over the whole next step; dynamic bodies only; wakes. */
void KRN_Body_AddForce(KRN_World* w, KRN_BodyID id, const float f[3]);
/* Torque (N m) over the whole next step; dynamic bodies only; wakes. */
void KRN_Body_AddTorque(KRN_World* w, KRN_BodyID id, const float t[3]);
/* Linear impulse (N s) at the centre of mass; dynamic bodies only; wakes. */
void KRN_Body_AddImpulse(KRN_World* w, KRN_BodyID id, const float i[3]);
/* Angular impulse (N m s); dynamic bodies only; wakes. */
void KRN_Body_AddAngularImpulse(KRN_World* w, KRN_BodyID id, const float i[3]);
/* 1 when the body is awake (static bodies never are), else 0. */
int KRN_Body_IsActive(const KRN_World* w, KRN_BodyID id);
/* Wakes the body. */
void KRN_Body_Activate(KRN_World* w, KRN_BodyID id);
/* Puts the body to sleep and stops it. */
void KRN_Body_Deactivate(KRN_World* w, KRN_BodyID id);

/* ---- Layers ------------------------------------------------------------------------------- */

/* 1 when bodies on the two object layers meet in the simulation. */
int KRN_Layers_ShouldCollide(int layer1, int layer2);
/* Broad-phase layer of an object layer. */
int KRN_Layers_BroadPhase(int layer);

/* ---- Queries (each returns 1 or 0; out is written only on 1) ------------------------------ */

/* Closest hit along origin .. origin + dir, past body ignore; sensors are hit. A ray starting
   inside a convex body hits it at fraction 0. */
int KRN_World_CastRay(KRN_World* w, const float origin[3], const float dir[3], KRN_BodyID ignore,
                      KRN_RayHit* out);
/* 1 when a y-axis capsule of total height and radius at center sinks more than 5 mm into any
   body but ignore and sensors. */
int KRN_World_OverlapCapsule(KRN_World* w, const float center[3], float radius, float height,
                             KRN_BodyID ignore);
/* First hit of that capsule moved by delta, past ignore and sensors; hits it only grazes (neither
   sunk more than 5 mm nor moving into the surface) do not count. */
int KRN_World_SweepCapsule(KRN_World* w, const float center[3], const float delta[3], float radius,
                           float height, KRN_BodyID ignore, KRN_RayHit* out);

/* ---- Virtual characters -------------------------------------------------------------------
   A character is a shape moved by sweeps, not by the solver: it slides along what it meets, walks
   up slopes up to maxSlope, climbs steps, and drags a kinematic inner body on the character layer
   through which dynamic bodies and queries meet it. Neither update adds gravity to the velocity:
   the caller sets the velocity before every update, falling included. Delete characters before
   their world. */

/* Opaque virtual character. */
typedef struct KRN_Character KRN_Character;

/* A character of shape (referenced) at position (world space, the shape's origin); maxSlope is the
   steepest walkable slope (radians); contacts lower than supportRadius (m) above the position can
   support it. Mass 70 kg, pushes dynamic bodies with at most 100 N, keeps 0.02 m from surfaces.
   When the world is full it works without an inner body. NULL on invalid arguments. */
KRN_Character* KRN_Character_New(KRN_World* w, KRN_Shape* shape, const float position[3], float maxSlope,
                                 float supportRadius);
/* Ends the inner body's contacts, destroys it and frees the character; NULL does nothing. */
void KRN_Character_Delete(KRN_Character* c);
/* Walks by the velocity for dt seconds: follows the floor down by up to 0.5 m, climbs steps up to
   stepUp (m) and presses its weight (world gravity) onto a dynamic body it stands on. */
void KRN_Character_Update(KRN_Character* c, float dt, float stepUp);
/* Moves by the velocity for dt seconds, sliding along what it meets, nothing more. */
void KRN_Character_UpdateControlled(KRN_Character* c, float dt);
/* Position (world space, m). */
void KRN_Character_GetPosition(const KRN_Character* c, float out[3]);
/* Teleports the character and its inner body. */
void KRN_Character_SetPosition(KRN_Character* c, const float p[3]);
/* Linear velocity (m/s), as the last update left it after sliding. */
void KRN_Character_GetVelocity(const KRN_Character* c, float out[3]);
/* Linear velocity (m/s) for the next update. */
void KRN_Character_SetVelocity(KRN_Character* c, const float v[3]);
/* Velocity (m/s) of the ground under the character at the contact, as the last update found it. */
void KRN_Character_GetGroundVelocity(const KRN_Character* c, float out[3]);
/* Unit normal of the ground under the character (zero when it stands on nothing). */
void KRN_Character_GetGroundNormal(const KRN_Character* c, float out[3]);
/* 1 when the last update found the character standing on ground, walkable or too steep, else 0. */
int KRN_Character_IsSupported(const KRN_Character* c);
/* The inner body's id, or KRN_INVALID_BODY when the world had no room for it. */
KRN_BodyID KRN_Character_InnerBody(const KRN_Character* c);

/* ---- Vehicles ------------------------------------------------------------------------------
   A vehicle is a dynamic body with wheels: each wheel casts down its suspension every substep,
   pushes the body up with a spring and damper, and grips the ground with tyre friction; an engine
   drives the wheels of its differentials through an automatic gearbox. A motorcycle's lean spring
   keeps it upright, leaning into turns. Wheels roll over every body but those on the character
   layer. Vectors of the descriptions are in the body's local space. */

/* KRN_VehicleDesc.controller. */
enum { KRN_WHEELED = 0, KRN_MOTORCYCLE = 1 };
/* KRN_VehicleDesc.tester: how a wheel finds the ground. */
enum { KRN_TEST_CYLINDER = 0, KRN_TEST_RAY = 1, KRN_TEST_SPHERE = 2 };
/* Floats per wheel of KRN_Vehicle_GetWheels: position 3, rotation 4, spin, steer, suspension,
   contact. */
#define KRN_WHEEL_FLOATS 11

/* One wheel; fill with KRN_WheelDesc_Default first. */
typedef struct KRN_WheelDesc {
  float position[3];        /* attachment point, where the suspension starts (body space, m) */
  float suspensionDir[3];   /* direction in which the suspension extends (zero: -up) */
  float steeringAxis[3];    /* axis the wheel steers about (zero: up) */
  float wheelUp[3];         /* the wheel's up (zero: the vehicle's up) */
  float wheelForward[3];    /* the wheel's forward (zero: the vehicle's forward) */
  float modelRight[3];      /* right of the wheel's model, for reading poses back (zero: -x) */
  float modelUp[3];         /* up of the wheel's model, for reading poses back (zero: +y) */
  float radius;             /* m */
  float width;              /* m */
  float suspensionMin;      /* shortest suspension length (m) */
  float suspensionMax;      /* longest suspension length (m); at least suspensionMin */
  float preload;            /* extra spring compression at full length (m) */
  float frequency;          /* spring frequency (Hz), or stiffness (N/m) when stiffness is set */
  float damping;            /* damping ratio, or damping (N s/m) when stiffness is set */
  float maxSteer;           /* steering angle at full lock (rad) */
  float maxBrakeTorque;     /* N m */
  float maxHandBrakeTorque; /* N m */
  float inertia;            /* moment of inertia about the axle (kg m^2) */
  float angularDamping;     /* per second */
  float longitudinalGrip;   /* multiplier of the friction along the tyre */
  float lateralGrip;        /* multiplier of the friction across the tyre */
  int32_t stiffness;        /* flag: frequency and damping are N/m and N s/m */
} KRN_WheelDesc;

/* The vehicle; fill with KRN_VehicleDesc_Default first. */
typedef struct KRN_VehicleDesc {
  float up[3];            /* the vehicle's up in body space (zero: +y) */
  float forward[3];       /* its forward (zero: +z) */
  float maxPitchRoll;     /* largest tilt from the world's up (rad; pi: no limit) */
  int32_t controller;     /* KRN_WHEELED or KRN_MOTORCYCLE */
  int32_t tester;         /* KRN_TEST_CYLINDER, KRN_TEST_RAY or KRN_TEST_SPHERE */
  float maxTorque;        /* engine torque (N m) */
  float minRPM;           /* idle engine speed (rev/min) */
  float maxRPM;           /* engine speed limit (rev/min) */
  float engineInertia;    /* kg m^2 */
  float engineDamping;    /* per second */
  float gears[8];         /* forward gear ratios, first gear first */
  int32_t numGears;       /* how many of gears are used (0 or less: one ratio 1.0; at most 8) */
  float reverseGear;      /* reverse ratio (its sign is ignored) */
  float shiftUpRPM;       /* the gearbox shifts up above this engine speed */
  float shiftDownRPM;     /* the gearbox shifts down below this engine speed */
  float clutchStrength;   /* how fast the engine follows the wheels (per second) */
  float switchTime;       /* seconds without drive while a gear changes */
  float limitedSlipRatio; /* largest speed ratio between differentials before torque moves */
  float maxLean;          /* motorcycle: largest lean angle (rad) */
  float leanSpring;       /* motorcycle: lean spring (N m/rad) */
  float leanDamping;      /* motorcycle: lean damping (N m s/rad) */
} KRN_VehicleDesc;

/* An engine-driven pair of wheels. */
typedef struct KRN_Differential {
  int32_t left;      /* wheel index, -1 for none */
  int32_t right;     /* wheel index, -1 for none */
  float ratio;       /* differential ratio */
  float split;       /* share of its torque to the left wheel [0, 1] */
  float torqueRatio; /* its share of the engine torque [0, 1] */
  float limitedSlip; /* largest speed ratio of its wheels before torque moves to the slower */
} KRN_Differential;

/* A bar that resists the two wheels' suspensions differing. */
typedef struct KRN_AntiRollBar {
  int32_t left;    /* wheel index */
  int32_t right;   /* wheel index */
  float stiffness; /* N/m of suspension length difference */
} KRN_AntiRollBar;

/* The defaults below are krn::vehicleDefaults (vehicle_defaults.h). */
/* Wheel defaults: straight down, no preload, no stiffness flag, the wheel defaults of the table. */
void KRN_WheelDesc_Default(KRN_WheelDesc* out);
/* Vehicle defaults: wheeled, cylinder tester, up +y, forward +z, the vehicle defaults of the table
   (no tilt limit). */
void KRN_VehicleDesc_Default(KRN_VehicleDesc* out);
/* Differential defaults: no wheels, the differential defaults of the table (all the torque). */
void KRN_Differential_Default(KRN_Differential* out);
/* Makes a dynamic body a vehicle (it moves to KRN_LAYER_VEHICLE); 1 on success, 0 when the body
   has a vehicle already, numWheels < 1, the body is missing or not dynamic, or a number is not
   finite. Other values are clamped; differential wheels past the last are none, bars naming a
   missing wheel are left out. */
int KRN_Vehicle_Create(KRN_World* w, KRN_BodyID body, const KRN_VehicleDesc* d, const KRN_WheelDesc* wheels,
                       int numWheels, const KRN_Differential* diffs, int numDiffs,
                       const KRN_AntiRollBar* bars, int numBars);
/* Removes the body's vehicle (the body goes back to KRN_LAYER_MOVING); none: nothing. */
void KRN_Vehicle_Destroy(KRN_World* w, KRN_BodyID body);
/* Driver input: forward [-1, 1] (negative reverses), right [-1, 1] steering, brake and handBrake
   [0, 1]; non-zero input wakes the body. A non-finite value ignores the call. */
void KRN_Vehicle_SetInput(KRN_World* w, KRN_BodyID body, float forward, float right, float brake,
                          float handBrake);
/* Writes up to cap wheels of KRN_WHEEL_FLOATS floats (body-space position and rotation of the
   wheel model, spin about the axle in rad/s, steering angle, suspension length, 1 when touching);
   returns the vehicle's wheel count (0 without a vehicle). */
int KRN_Vehicle_GetWheels(const KRN_World* w, KRN_BodyID body, float* out, int cap);
/* Engine rpm, gear (negative: reverse, 0 neutral), forward speed (m/s, negative backwards) and
   wheels touching the ground; zeros without a vehicle. */
void KRN_Vehicle_GetStatus(const KRN_World* w, KRN_BodyID body, float out[4]);

#ifdef __cplusplus
}
#endif

#endif
