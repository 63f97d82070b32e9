// The deferred command queue and resource insertion.
#include <cstring>

#include "korrin/korrin.h"

namespace korrin {

namespace {
// Values are small; one block holds a frame's worth for most systems.
constexpr std::size_t valueBlockSize = 16 * 1024;
}  // namespace

commandQueue::commandQueue() = default;

commandQueue::~commandQueue() { reset(); }

void* commandQueue::allocate(std::size_t size, std::size_t align) {
  for (;;) {
    if (block_ < blocks_.size()) {
      block& b = blocks_[block_];
      const auto base = reinterpret_cast<std::uintptr_t>(b.data.get());
      const std::uintptr_t at = (base + used_ + align - 1) & ~(std::uintptr_t{align} - 1);
      if (at + size <= base + b.size) {
        used_ = at + size - base;
        return reinterpret_cast<void*>(at);
      }
      if (used_ == 0 && block_ + 1 == blocks_.size()) {
        // An empty last block too small for this value: replace it by one that fits.
        blocks_.pop_back();
        continue;
      }
      ++block_;
      used_ = 0;
      continue;
    }
    const std::size_t n = std::max(valueBlockSize, size + align);
    blocks_.push_back(block{std::make_unique<std::byte[]>(n), n});
  }
}

void commandQueue::resolve(ecs::World& world, const command& c) {
  ids_.clear();
  comps_.clear();
  for (std::uint32_t k = c.first; k < c.first + c.count; ++k) {
    const value& v = values_[k];
    const ecs::ComponentId id = world.ComponentIdOf(*v.type);
    // A repeated type keeps its first position and takes the later value.
    std::size_t j = 0;
    while (j < ids_.size() && ids_[j] != id) ++j;
    if (j < ids_.size()) {
      comps_[j] = v.ptr;
    } else {
      ids_.push_back(id);
      comps_.push_back(v.ptr);
    }
  }
}

void commandQueue::reset() {
  commands_.clear();
  slots_.clear();
  for (const value& v : values_) v.type->destroy(v.ptr);
  values_.clear();
  removals_.clear();
  block_ = 0;
  used_ = 0;
}

void commandQueue::apply(ecs::World& world) {
  try {
    // The length is read afresh: commands queued by a queued function run in this same pass.
    for (std::size_t i = 0; i < commands_.size(); ++i) {
      command c = std::move(commands_[i]);
      commands_[i] = command{};
      switch (c.k) {
        case spawn: {
          resolve(world, c);
          Entity e{};
          if (!c.hasParent) {
            e = world.Spawn(ids_, comps_);
          } else if (const Entity parent = slots_[c.parent]; world.IsAlive(parent)) {
            e = world.SpawnChild(parent, ids_, comps_);
          }
          slots_[c.slot] = e;
          break;
        }
        case insert: {
          const Entity e = slots_[c.slot];
          if (!world.IsAlive(e)) break;
          resolve(world, c);
          world.Insert(e, ids_, comps_);
          break;
        }
        case remove: {
          const Entity e = slots_[c.slot];
          if (!world.IsAlive(e)) break;
          ids_.clear();
          for (std::uint32_t k = c.first; k < c.first + c.count; ++k) {
            const ecs::ComponentId id = world.ComponentIdOf(*removals_[k]);
            if (world.Has(e, id)) ids_.push_back(id);
          }
          if (!ids_.empty()) world.Remove(e, ids_);
          break;
        }
        case despawn: {
          const Entity e = slots_[c.slot];
          if (world.IsAlive(e)) world.Despawn(e);
          break;
        }
        case worldFn:
          c.fn(world);
          break;
        case setParent: {
          const Entity child = slots_[c.slot];
          const Entity parent = slots_[c.parent];
          if (world.IsAlive(child) && world.IsAlive(parent)) world.SetParent(child, parent);
          break;
        }
      }
    }
  } catch (...) {
    // A stop inside a command leaves nothing half-queued behind.
    reset();
    throw;
  }
  reset();
}

void Commands::InitParam(ecs::World& world) {
  queue_ = world.Resource<commandQueue>();
  if (queue_ == nullptr) Fatal("korrin: Commands used on a world that was not created by korrin.New");
}

void Resource::insert(ecs::World& world, bool replace) const {
  const ecs::ResourceId id = world.ResourceIdOf(*type_);
  if (world.HasResource(id)) {
    if (!replace) return;
    std::shared_ptr<void> old = world.SharedResource(id);
    world.RemoveResource(id);
    // The replaced object may still be in use by the running system: keep it until that ends.
    if (commandQueue* q = world.Resource<commandQueue>()) q->retired.push_back(std::move(old));
  }
  world.AddResource(id, object_);
}

}  // namespace korrin
