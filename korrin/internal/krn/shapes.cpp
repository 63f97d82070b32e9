// Shape constructors and exact mass properties. Bullet's own inertia for capsules and hulls is an
// approximation (it uses the bounding box), so every shape computes its volume, centre of mass and
// inertia tensor here, and moving bodies are simulated in that shape's principal frame.
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "korrin/internal/krn/detail.h"

namespace krn {
namespace {

constexpr double kPi = std::numbers::pi;

// Rounding of box and cylinder edges for a shape whose smallest dimension is m.
float ConvexRadius(float m) { return std::min(0.5f * m, 0.05f); }

btMatrix3x3 Diagonal(double x, double y, double z) {
  return btMatrix3x3(btScalar(x), 0, 0, 0, btScalar(y), 0, 0, 0, btScalar(z));
}

MassProps BoxMass(const btVector3& h) {
  MassProps m;
  double x = h.x(), y = h.y(), z = h.z();
  m.volume = 8 * x * y * z;
  m.inertia = Diagonal(m.volume * (y * y + z * z) / 3, m.volume * (x * x + z * z) / 3,
                       m.volume * (x * x + y * y) / 3);
  return m;
}

// Fills the principal frame, the compound seen from it, and the outer radius of a new shape.
void Finish(KRN_Shape* s) {
  btMatrix3x3 rot;
  btMatrix3x3 d = s->mass.inertia;
  d.diagonalize(rot, btScalar(1e-7), 32);
  s->principal = btVector3(d[0][0], d[1][1], d[2][2]);
  // Keep the axes where the tensor is already diagonal, so simple shapes need no compound.
  bool diagonal = std::fabs(s->mass.inertia[0][1]) + std::fabs(s->mass.inertia[0][2]) +
                      std::fabs(s->mass.inertia[1][2]) <=
                  1e-6f * (std::fabs(s->mass.inertia[0][0]) + std::fabs(s->mass.inertia[1][1]) +
                           std::fabs(s->mass.inertia[2][2]));
  if (diagonal) {
    rot.setIdentity();
    s->principal = btVector3(s->mass.inertia[0][0], s->mass.inertia[1][1], s->mass.inertia[2][2]);
  }
  s->frame = btTransform(rot, s->mass.com);
  if (s->mass.com.length2() > 1e-12f || !diagonal) {
    auto c = std::make_unique<btCompoundShape>(false, 1);
    c->addChildShape(s->frame.inverse(), s->geom.get());
    s->centred = std::move(c);
  }
  btVector3 lo, hi;
  s->geom->getAabb(btTransform::getIdentity(), lo, hi);
  btVector3 far = (s->mass.com - lo).absolute();
  far.setMax((hi - s->mass.com).absolute());
  s->outerRadius = far.length();
}

KRN_Shape* Make() { return new (std::nothrow) KRN_Shape; }

// Mass properties of a closed polyhedron given as triangles wound outwards (unit density).
MassProps PolyhedronMass(const std::vector<btVector3>& tris) {
  // Sum of the covariance of tetrahedra from the origin; inertia follows from it.
  double vol = 0, cx = 0, cy = 0, cz = 0;
  double C[3][3] = {};
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    const btVector3 &a = tris[i], &b = tris[i + 1], &c = tris[i + 2];
    double A[3][3] = {{a.x(), b.x(), c.x()}, {a.y(), b.y(), c.y()}, {a.z(), b.z(), c.z()}};
    double det = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
                 A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                 A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
    double v = det / 6;
    vol += v;
    cx += v * (A[0][0] + A[0][1] + A[0][2]) / 4;
    cy += v * (A[1][0] + A[1][1] + A[1][2]) / 4;
    cz += v * (A[2][0] + A[2][1] + A[2][2]) / 4;
    // Canonical tetrahedron covariance: 1/120 * [[2,1,1],[1,2,1],[1,1,2]].
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (int p = 0; p < 3; ++p)
          for (int q = 0; q < 3; ++q) sum += A[r][p] * (p == q ? 2.0 : 1.0) * A[k][q];
        C[r][k] += det * sum / 120;
      }
  }
  MassProps m;
  m.volume = vol;
  if (vol <= 0) return m;
  double com[3] = {cx / vol, cy / vol, cz / vol};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) C[r][k] -= vol * com[r] * com[k];
  double tr = C[0][0] + C[1][1] + C[2][2];
  m.com = btVector3(btScalar(com[0]), btScalar(com[1]), btScalar(com[2]));
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) m.inertia[r][k] = btScalar((r == k ? tr : 0) - C[r][k]);
  return m;
}

}  // namespace
}  // namespace krn

using namespace krn;

extern "C" {

KRN_Shape* KRN_Shape_Box(const float h[3]) {
  if (!h || !Finite(h, 3) || h[0] <= 0 || h[1] <= 0 || h[2] <= 0) return nullptr;
  KRN_Shape* s = Make();
  if (!s) return nullptr;
  btVector3 he(h[0], h[1], h[2]);
  auto box = std::make_unique<btBoxShape>(he);
  box->setMargin(ConvexRadius(std::min({h[0], h[1], h[2]})));
  s->geom = std::move(box);
  s->mass = BoxMass(he);
  s->innerRadius = std::min({h[0], h[1], h[2]});
  Finish(s);
  return s;
}

KRN_Shape* KRN_Shape_Sphere(float radius) {
  if (!std::isfinite(radius) || radius <= 0) return nullptr;
  KRN_Shape* s = Make();
  if (!s) return nullptr;
  s->geom = std::make_unique<btSphereShape>(radius);
  double r = radius;
  s->mass.volume = 4.0 / 3.0 * kPi * r * r * r;
  double i = 0.4 * s->mass.volume * r * r;
  s->mass.inertia = Diagonal(i, i, i);
  s->innerRadius = radius;
  Finish(s);
  return s;
}

KRN_Shape* KRN_Shape_Capsule(float halfHeight, float radius) {
  if (!std::isfinite(halfHeight) || !std::isfinite(radius) || halfHeight <= 0 || radius <= 0) return nullptr;
  KRN_Shape* s = Make();
  if (!s) return nullptr;
  s->geom = std::make_unique<btCapsuleShape>(radius, 2 * halfHeight);
  double r = radius, h = halfHeight, len = 2 * h;
  double cyl = kPi * r * r * len;
  double hemi = 2.0 / 3.0 * kPi * r * r * r;
  s->mass.volume = cyl + 2 * hemi;
  double iy = cyl * r * r / 2 + 2 * hemi * 0.4 * r * r;
  // Each hemisphere: 83/320 m r^2 about its own centre of mass, which lies 3r/8 from its base.
  double d = h + 3 * r / 8;
  double ix = cyl * (3 * r * r + len * len) / 12 + 2 * (83.0 / 320.0 * hemi * r * r + hemi * d * d);
  s->mass.inertia = Diagonal(ix, iy, ix);
  s->innerRadius = radius;
  Finish(s);
  return s;
}

KRN_Shape* KRN_Shape_Cylinder(float halfHeight, float radius) {
  if (!std::isfinite(halfHeight) || !std::isfinite(radius) || halfHeight <= 0 || radius <= 0) return nullptr;
  KRN_Shape* s = Make();
  if (!s) return nullptr;
  auto c = std::make_unique<btCylinderShape>(btVector3(radius, halfHeight, radius));
  c->setMargin(ConvexRadius(std::min(radius, halfHeight)));
  s->geom = std::move(c);
  double r = radius, len = 2.0 * halfHeight;
  s->mass.volume = kPi * r * r * len;
  double ix = s->mass.volume * (3 * r * r + len * len) / 12;
  s->mass.inertia = Diagonal(ix, s->mass.volume * r * r / 2, ix);
  s->innerRadius = std::min(radius, halfHeight);
  Finish(s);
  return s;
}

KRN_Shape* KRN_Shape_Mesh(const float* vertices, int nv, const uint32_t* indices, int ntri) {
  if (!vertices || !indices || nv <= 0 || ntri <= 0) return nullptr;
  if (!Finite(vertices, 3 * nv)) return nullptr;
  for (size_t i = 0; i < size_t(ntri) * 3; ++i)
    if (indices[i] >= uint32_t(nv)) return nullptr;
  KRN_Shape* s = Make();
  if (!s) return nullptr;
  try {
    s->meshVertices.assign(vertices, vertices + size_t(nv) * 3);
    s->meshIndices.assign(indices, indices + size_t(ntri) * 3);
    s->meshArrays = std::make_unique<btTriangleIndexVertexArray>(
        ntri, reinterpret_cast<int*>(s->meshIndices.data()), int(3 * sizeof(uint32_t)), nv,
        s->meshVertices.data(), int(3 * sizeof(float)));
    s->geom = std::make_unique<btBvhTriangleMeshShape>(s->meshArrays.get(), true, true);
  } catch (...) {
    delete s;
    return nullptr;
  }
  s->concave = true;
  // A mesh has no volume of its own: a body that moves with it weighs as its bounding box.
  btVector3 lo, hi;
  s->geom->getAabb(btTransform::getIdentity(), lo, hi);
  btVector3 he = ((hi - lo) * 0.5f).absolute();
  he.setMax(btVector3(1e-3f, 1e-3f, 1e-3f));
  s->mass = BoxMass(he);
  s->mass.com = (lo + hi) * 0.5f;
  s->innerRadius = he[he.minAxis()];
  Finish(s);
  return s;
}

KRN_Shape* KRN_Shape_ConvexHull(const float* points, int n) {
  if (!points || n < 4 || !Finite(points, 3 * n)) return nullptr;
  KRN_Shape* s = Make();
  if (!s) return nullptr;
  try {
    btConvexHullComputer hull;
    if (hull.compute(points, int(3 * sizeof(float)), n, 0, 0) < 0 || hull.faces.size() < 4) {
      delete s;
      return nullptr;
    }
    // Exact mass properties of the unrounded hull: fan-triangulate every face.
    std::vector<btVector3> tris;
    for (int f = 0; f < hull.faces.size(); ++f) {
      const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
      const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
      int a = first->getSourceVertex();
      while (e->getTargetVertex() != a) {
        tris.push_back(hull.vertices[a]);
        tris.push_back(hull.vertices[e->getSourceVertex()]);
        tris.push_back(hull.vertices[e->getTargetVertex()]);
        e = e->getNextEdgeOfFace();
      }
    }
    s->mass = PolyhedronMass(tris);
    if (!(s->mass.volume > 1e-12)) {
      delete s;
      return nullptr;
    }
    // Inner radius: the nearest face plane seen from the centre of mass.
    float inner = 1e30f;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      btVector3 nrm = (tris[i + 1] - tris[i]).cross(tris[i + 2] - tris[i]);
      if (nrm.length2() <= 0) continue;
      nrm.normalize();
      inner = std::min(inner, float(nrm.dot(tris[i] - s->mass.com)));
    }
    s->innerRadius = std::max(inner, 0.0f);
    // Round the hull by up to 0.05 m: shrink it by the radius and let the margin add it back.
    btConvexHullComputer shrunk;
    float radius = std::min(0.05f, 0.5f * s->innerRadius);
    float got = shrunk.compute(points, int(3 * sizeof(float)), n, radius, 0);
    std::unique_ptr<btConvexHullShape> shape;
    if (got > 0 && shrunk.vertices.size() >= 4) {
      shape = std::make_unique<btConvexHullShape>(&shrunk.vertices[0].x(), shrunk.vertices.size(),
                                                  int(sizeof(btVector3)));
      shape->setMargin(got);
    } else {
      shape = std::make_unique<btConvexHullShape>(&hull.vertices[0].x(), hull.vertices.size(),
                                                  int(sizeof(btVector3)));
      shape->setMargin(0);
    }
    s->geom = std::move(shape);
    Finish(s);
  } catch (...) {
    delete s;
    return nullptr;
  }
  return s;
}

KRN_Shape* KRN_Shape_Offset(KRN_Shape* inner, const float offset[3]) {
  if (!inner || !offset || !Finite(offset, 3)) return nullptr;
  KRN_Shape* s = Make();
  if (!s) return nullptr;
  btVector3 o(offset[0], offset[1], offset[2]);
  try {
    auto c = std::make_unique<btCompoundShape>(false, 1);
    c->addChildShape(btTransform(btQuaternion::getIdentity(), o), inner->geom.get());
    s->geom = std::move(c);
  } catch (...) {
    delete s;
    return nullptr;
  }
  inner->refs.fetch_add(1);
  s->inner = inner;
  s->concave = inner->concave;
  s->mass = inner->mass;
  s->mass.com += o;
  s->innerRadius = inner->innerRadius;
  Finish(s);
  return s;
}

KRN_Shape* KRN_Shape_OffsetCenterOfMass(KRN_Shape* inner, const float offset[3]) {
  if (!inner || !offset || !Finite(offset, 3)) return nullptr;
  KRN_Shape* s = Make();
  if (!s) return nullptr;
  try {
    // The geometry stays in place: a one-child compound holding the inner shape untouched.
    auto c = std::make_unique<btCompoundShape>(false, 1);
    c->addChildShape(btTransform::getIdentity(), inner->geom.get());
    s->geom = std::move(c);
  } catch (...) {
    delete s;
    return nullptr;
  }
  inner->refs.fetch_add(1);
  s->inner = inner;
  s->concave = inner->concave;
  // Only the balance point moves; the inertia tensor is the inner shape's.
  s->mass = inner->mass;
  s->mass.com += btVector3(offset[0], offset[1], offset[2]);
  s->innerRadius = inner->innerRadius;
  Finish(s);
  return s;
}

void KRN_Shape_GetCenterOfMass(const KRN_Shape* s, float out[3]) {
  if (!out) return;
  btVector3 c = s ? s->mass.com : btVector3(0, 0, 0);
  out[0] = c.x();
  out[1] = c.y();
  out[2] = c.z();
}

void KRN_Shape_Release(KRN_Shape* s) {
  while (s && s->refs.fetch_sub(1) == 1) {
    KRN_Shape* inner = s->inner;
    // The compounds refer to geometry of this shape and of the inner one: drop them first.
    s->centred.reset();
    s->geom.reset();
    delete s;
    s = inner;
  }
}

}  // extern "C"
