// Transform maths and the propagation systems.
#include "korrin/transform/transform.h"

#include <algorithm>
#include <vector>

namespace korrin::transform {

namespace {

constexpr float lookEpsilon = 1e-12f;  // compared against squared lengths

bool isZero(rl::Quaternion q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0; }

float lengthSqr(rl::Vector3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

rl::Quaternion lookRotation(rl::Vector3 dir, rl::Vector3 up) {
  if (lengthSqr(dir) < lookEpsilon) return rl::QuaternionIdentity();
  // The local +z points away from the target, so the local forward (−z) points at it.
  const rl::Vector3 f = rl::Vector3Normalize(rl::Vector3Negate(dir));
  rl::Vector3 r = rl::Vector3CrossProduct(up, f);
  if (lengthSqr(r) < lookEpsilon) r = rl::Vector3CrossProduct(rl::Vector3{0, 0, 1}, f);
  if (lengthSqr(r) < lookEpsilon) r = rl::Vector3CrossProduct(Right, f);
  r = rl::Vector3Normalize(r);
  const rl::Vector3 u = rl::Vector3CrossProduct(f, r);
  rl::Matrix m{};
  m.m0 = r.x, m.m1 = r.y, m.m2 = r.z;
  m.m4 = u.x, m.m5 = u.y, m.m6 = u.z;
  m.m8 = f.x, m.m9 = f.y, m.m10 = f.z;
  m.m15 = 1;
  return rl::QuaternionNormalize(rl::QuaternionFromMatrix(m));
}

// The local matrix, equal to raylib's MatrixMultiply(scale, rotation) with the translation set. The
// scale matrix is diagonal, so each product entry has one non-zero term; the sums' other terms are
// signed zeros, which leave a sum unchanged once it starts from +0, so they are left out.
rl::Matrix localMatrix(const Transform& t) {
  // raylib's QuaternionToMatrix, term for term (the zero quaternion is the identity).
  rl::Matrix r{};
  r.m0 = r.m5 = r.m10 = 1;
  if (const rl::Quaternion q = t.Rotation; !isZero(q)) {
    const float a2 = q.x * q.x, b2 = q.y * q.y, c2 = q.z * q.z;
    const float ac = q.x * q.z, ab = q.x * q.y, bc = q.y * q.z;
    const float ad = q.w * q.x, bd = q.w * q.y, cd = q.w * q.z;
    r.m0 = 1 - 2 * (b2 + c2), r.m1 = 2 * (ab + cd), r.m2 = 2 * (ac - bd);
    r.m4 = 2 * (ab - cd), r.m5 = 1 - 2 * (a2 + c2), r.m6 = 2 * (bc + ad);
    r.m8 = 2 * (ac + bd), r.m9 = 2 * (bc - ad), r.m10 = 1 - 2 * (a2 + b2);
  }
  const rl::Vector3 s = t.Scale;
  rl::Matrix m{};
  m.m0 = 0.0f + r.m0 * s.x, m.m1 = 0.0f + r.m1 * s.x, m.m2 = 0.0f + r.m2 * s.x;
  m.m4 = 0.0f + r.m4 * s.y, m.m5 = 0.0f + r.m5 * s.y, m.m6 = 0.0f + r.m6 * s.y;
  m.m8 = 0.0f + r.m8 * s.z, m.m9 = 0.0f + r.m9 * s.z, m.m10 = 0.0f + r.m10 * s.z;
  m.m12 = t.Translation.x, m.m13 = t.Translation.y, m.m14 = t.Translation.z;
  m.m15 = 1;
  return m;
}

// raylib's MatrixMultiply(l, p) for affine matrices (bottom row 0, 0, 0, 1), as every local and
// world matrix of propagation is: the same terms in the same order, without the zero terms.
rl::Matrix affineMultiply(const rl::Matrix& l, const rl::Matrix& p) {
  rl::Matrix o{};
  o.m0 = 0.0f + p.m0 * l.m0 + p.m4 * l.m1 + p.m8 * l.m2;
  o.m1 = 0.0f + p.m1 * l.m0 + p.m5 * l.m1 + p.m9 * l.m2;
  o.m2 = 0.0f + p.m2 * l.m0 + p.m6 * l.m1 + p.m10 * l.m2;
  o.m4 = 0.0f + p.m0 * l.m4 + p.m4 * l.m5 + p.m8 * l.m6;
  o.m5 = 0.0f + p.m1 * l.m4 + p.m5 * l.m5 + p.m9 * l.m6;
  o.m6 = 0.0f + p.m2 * l.m4 + p.m6 * l.m5 + p.m10 * l.m6;
  o.m8 = 0.0f + p.m0 * l.m8 + p.m4 * l.m9 + p.m8 * l.m10;
  o.m9 = 0.0f + p.m1 * l.m8 + p.m5 * l.m9 + p.m9 * l.m10;
  o.m10 = 0.0f + p.m2 * l.m8 + p.m6 * l.m9 + p.m10 * l.m10;
  o.m12 = 0.0f + p.m0 * l.m12 + p.m4 * l.m13 + p.m8 * l.m14 + p.m12;
  o.m13 = 0.0f + p.m1 * l.m12 + p.m5 * l.m13 + p.m9 * l.m14 + p.m13;
  o.m14 = 0.0f + p.m2 * l.m12 + p.m6 * l.m13 + p.m10 * l.m14 + p.m14;
  o.m15 = 1;
  return o;
}

// Each propagation system's children index and walk stack, reused from run to run: the children
// (with both components) of each parent, by the parent's entity index.
struct childrenIndex {
  // A child with its components; the pointers stay valid for the run (nothing changes the world's
  // structure while the system runs), so the walk needs no second lookup.
  struct child {
    Entity entity;
    const Transform* local;
    GlobalTransform* world;
  };
  struct entry {
    Entity parent;
    std::vector<child> children;
  };
  std::vector<entry> byIndex;
  std::vector<std::uint32_t> filled;  // indexes whose list is not empty
  struct pending {
    child c;
    const rl::Matrix* parent;  // the parent's world matrix, in the store, valid for the run
  };
  std::vector<pending> stack;

  void clear() {
    for (const std::uint32_t i : filled) byIndex[i].children.clear();
    filled.clear();
  }
  void add(Entity parent, child c) {
    if (parent.index >= byIndex.size()) byIndex.resize(parent.index + 1);
    entry& e = byIndex[parent.index];
    if (e.children.empty()) {
      e.parent = parent;
      filled.push_back(parent.index);
    }
    e.children.push_back(c);
  }
  const std::vector<child>* find(Entity parent) const {
    if (parent.index >= byIndex.size()) return nullptr;
    const entry& e = byIndex[parent.index];
    return !e.children.empty() && e.parent == parent ? &e.children : nullptr;
  }
};

// Transform is only read: propagation must not count every transform as changed each frame.
using rootQuery = korrin::Query2Where<const Transform, GlobalTransform, korrin::Without<korrin::ChildOf>>;
using childQuery = korrin::Query2Where<const Transform, GlobalTransform, korrin::With<korrin::ChildOf>>;

void addGlobalTransforms(korrin::Query1Where<const Transform, korrin::Without<GlobalTransform>>* q,
                         korrin::Commands* commands) {
  q->Each([&](Entity e, const Transform* t) { commands->Entity(e).Insert(GlobalTransform{t->Matrix()}); });
}

void propagate(rootQuery* roots, childQuery* children, korrin::Hierarchy* hierarchy,
               korrin::Local<childrenIndex>* local) {
  childrenIndex& index = *local->Get();
  index.clear();
  children->Each([&](Entity child, const Transform* t, GlobalTransform* g) {
    const auto [parent, ok] = hierarchy->Parent(child);
    if (ok) index.add(parent, {child, t, g});
  });

  // Depth first with an explicit stack, each child before its own children. Children are pushed
  // in reverse so they come off in list order.
  auto& stack = index.stack;
  auto pushChildren = [&](Entity parent, const rl::Matrix* world) {
    if (const std::vector<childrenIndex::child>* list = index.find(parent)) {
      for (auto c = list->rbegin(); c != list->rend(); ++c) stack.push_back({*c, world});
    }
  };
  roots->Each([&](Entity root, const Transform* t, GlobalTransform* g) {
    g->Matrix = localMatrix(*t);
    pushChildren(root, &g->Matrix);
    while (!stack.empty()) {
      const childrenIndex::pending p = stack.back();
      stack.pop_back();
      p.c.world->Matrix = affineMultiply(localMatrix(*p.c.local), *p.parent);
      pushChildren(p.c.entity, &p.c.world->Matrix);
    }
  });
}

}  // namespace

Transform Transform::WithScale(float s) const {
  Transform t = *this;
  t.Scale = {s, s, s};
  return t;
}

Transform Transform::WithRotation(rl::Quaternion q) const {
  Transform t = *this;
  t.Rotation = q;
  return t;
}

void Transform::LookAt(rl::Vector3 target, rl::Vector3 up) {
  Rotation = lookRotation(rl::Vector3Subtract(target, Translation), up);
}

Transform Transform::LookingAt(rl::Vector3 target, rl::Vector3 up) const {
  Transform t = *this;
  t.LookAt(target, up);
  return t;
}

rl::Vector3 Transform::Forward() const {
  const rl::Quaternion q = isZero(Rotation) ? rl::QuaternionIdentity() : Rotation;
  return rl::Vector3RotateByQuaternion(transform::Forward, q);
}

rl::Matrix Transform::Matrix() const { return localMatrix(*this); }

rl::Vector3 GlobalTransform::Translation() const { return {Matrix.m12, Matrix.m13, Matrix.m14}; }

rl::Vector3 GlobalTransform::Forward() const {
  return rl::Vector3Normalize(rl::Vector3{-Matrix.m8, -Matrix.m9, -Matrix.m10});
}

rl::Vector3 GlobalTransform::Up() const {
  return rl::Vector3Normalize(rl::Vector3{Matrix.m4, Matrix.m5, Matrix.m6});
}

Transform GlobalTransform::Decompose() const {
  Transform t;
  rl::MatrixDecompose(Matrix, &t.Translation, &t.Rotation, &t.Scale);
  return t;
}

Transform FromTranslation(rl::Vector3 v) { return Transform{v, rl::QuaternionIdentity(), {1, 1, 1}}; }

Transform FromXYZ(float x, float y, float z) { return FromTranslation({x, y, z}); }

float Deg(float degrees) { return degrees * rl::PI / 180.0f; }

void Plugin::Build(korrin::App& app) {
  for (const korrin::ScheduleName label : {korrin::PostStartup, korrin::PostUpdate}) {
    app.AddSystems(
        label, korrin::Chain(korrin::Fn2<addGlobalTransforms>(), korrin::Fn4<propagate>()).InSet(Propagate));
  }
}

}  // namespace korrin::transform
