// Internal pieces of the krn interface shared by its sources: the shape record, the flat hash map
// of the contact buffer, and small checks. Nothing here is part of the C interface.
#pragma once

#include <btBulletCollisionCommon.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "korrin/internal/krn/krn.h"

namespace krn {

// Density of every solid shape (kg/m^3).
inline constexpr double kDensity = 1000.0;

// Volume, centre of mass and inertia of a shape at unit density, in the shape's own space.
struct MassProps {
  double volume = 0;
  btVector3 com{0, 0, 0};
  btMatrix3x3 inertia{1, 0, 0, 0, 1, 0, 0, 0, 1};  // about com, per kg/m^3 of density
};

}  // namespace krn

// A shape as the interface hands it out. The Bullet geometry sits in the shape's own space; bodies
// that move are simulated in the frame of the centre of mass and principal axes (`frame`), through
// `centred`, a one-child compound built only when that frame is not the identity.
struct KRN_Shape {
  std::atomic<int> refs{1};
  std::unique_ptr<btCollisionShape> geom;
  std::unique_ptr<btCollisionShape> centred;  // geom seen from `frame`; null when frame is identity
  std::unique_ptr<btTriangleIndexVertexArray> meshArrays;
  std::vector<float> meshVertices;
  std::vector<uint32_t> meshIndices;
  KRN_Shape* inner = nullptr;  // referenced shape of offsets
  krn::MassProps mass;
  btTransform frame = btTransform::getIdentity();  // centre of mass and principal axes
  btVector3 principal{1, 1, 1};                    // principal inertia per unit density
  float innerRadius = 0;  // radius of a sphere about the centre of mass inside the shape (m)
  float outerRadius = 0;  // radius about the centre of mass that holds the whole shape (m)
  bool concave = false;   // triangle mesh: no volume of its own

  btCollisionShape* forMovingBody() const { return centred ? centred.get() : geom.get(); }
};

namespace krn {

// True when all n floats are finite.
inline bool Finite(const float* p, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) return false;
  return true;
}

// Writes "krn: <what>" to standard error once per process for each distinct `site`.
void WarnOnce(std::atomic<bool>& site, const char* what);

// Open-addressing hash map with linear probing and backward-shift deletion: no per-entry heap
// allocation, so a step whose contacts do not change allocates nothing. Iteration follows the table.
template <class K, class V, class Hash>
class FlatMap {
 public:
  V* Find(const K& k) {
    if (slots_.empty()) return nullptr;
    for (size_t i = Hash{}(k)&mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == k) return &s.val;
    }
  }

  // Inserts k with v unless present; returns the value and whether it was inserted.
  std::pair<V*, bool> Insert(const K& k, const V& v) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = Hash{}(k)&mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.key = k;
        s.val = v;
        ++size_;
        return {&s.val, true};
      }
      if (s.key == k) return {&s.val, false};
    }
  }

  bool Erase(const K& k) {
    if (slots_.empty()) return false;
    size_t i = Hash{}(k)&mask_;
    for (;; i = (i + 1) & mask_) {
      if (!slots_[i].used) return false;
      if (slots_[i].key == k) break;
    }
    slots_[i].used = false;
    --size_;
    for (size_t j = (i + 1) & mask_; slots_[j].used; j = (j + 1) & mask_) {
      size_t ideal = Hash{}(slots_[j].key) & mask_;
      // Move j into the hole unless its ideal slot lies cyclically in (i, j].
      bool stays = i <= j ? (ideal > i && ideal <= j) : (ideal > i || ideal <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      slots_[j].used = false;
      i = j;
    }
    return true;
  }

  template <class F>
  void Each(F&& f) {
    for (Slot& s : slots_)
      if (s.used) f(s.key, s.val);
  }

  size_t Size() const { return size_; }

  void Reserve(size_t n) {
    while (slots_.size() < n * 2) Grow();
  }

 private:
  struct Slot {
    K key{};
    V val{};
    bool used = false;
  };

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (Slot& s : old)
      if (s.used) Insert(s.key, s.val);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

inline uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace krn
