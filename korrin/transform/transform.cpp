// Transform maths and the propagation systems.
#include "korrin/transform/transform.h"

#include <algorithm>
#include <unordered_map>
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

struct entityHash {
  std::size_t operator()(Entity e) const {
    return std::hash<std::uint64_t>{}((std::uint64_t{e.generation} << 32) | e.index);
  }
};

// Each propagation system's children index: parent -> its children that have both components.
struct childrenIndex {
  std::unordered_map<Entity, std::vector<Entity>, entityHash> lists;
};

using rootQuery =
    korrin::Query2Where<Transform, GlobalTransform, korrin::Without<korrin::ChildOf>>;
using childQuery = korrin::Query2Where<Transform, GlobalTransform, korrin::With<korrin::ChildOf>>;

void addGlobalTransforms(korrin::Query1Where<Transform, korrin::Without<GlobalTransform>>* q,
                         korrin::Commands* commands) {
  q->Each([&](Entity e, Transform* t) {
    commands->Entity(e).Insert(GlobalTransform{t->Matrix()});
  });
}

void propagate(rootQuery* roots, childQuery* children, korrin::Hierarchy* hierarchy,
               korrin::Local<childrenIndex>* local) {
  auto& index = local->Get()->lists;
  for (auto& [parent, list] : index) list.clear();
  children->Each([&](Entity child, Transform*, GlobalTransform*) {
    const auto [parent, ok] = hierarchy->Parent(child);
    if (ok) index[parent].push_back(child);
  });
  std::erase_if(index, [](const auto& kv) { return kv.second.empty(); });

  // Depth first with an explicit stack, each child before its own children; entries carry the
  // parent's world matrix. Children are pushed in reverse so they come off in list order.
  struct pending {
    Entity child;
    rl::Matrix parent;
  };
  std::vector<pending> stack;
  auto pushChildren = [&](Entity parent, const rl::Matrix& world) {
    auto it = index.find(parent);
    if (it == index.end()) return;
    for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) stack.push_back({*c, world});
  };
  roots->Each([&](Entity root, Transform* t, GlobalTransform* g) {
    g->Matrix = t->Matrix();
    pushChildren(root, g->Matrix);
    while (!stack.empty()) {
      const pending p = stack.back();
      stack.pop_back();
      auto [ct, cg, ok] = children->Get(p.child);
      if (!ok) continue;
      cg->Matrix = rl::MatrixMultiply(ct->Matrix(), p.parent);
      pushChildren(p.child, cg->Matrix);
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

rl::Matrix Transform::Matrix() const {
  const rl::Matrix s = rl::MatrixScale(Scale.x, Scale.y, Scale.z);
  const rl::Matrix r =
      rl::QuaternionToMatrix(isZero(Rotation) ? rl::QuaternionIdentity() : Rotation);
  rl::Matrix m = rl::MatrixMultiply(s, r);
  m.m12 = Translation.x;
  m.m13 = Translation.y;
  m.m14 = Translation.z;
  return m;
}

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
    app.AddSystems(label, korrin::Chain(korrin::Fn2<addGlobalTransforms>(), korrin::Fn4<propagate>())
                              .InSet(Propagate));
  }
}

}  // namespace korrin::transform
