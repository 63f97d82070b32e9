// korrin/asset: template bodies behind asset.h. Not a public header of its own.
#pragma once

#include <limits>
#include <optional>
#include <system_error>
#include <utility>

namespace korrin::asset {

// ---- Assets -------------------------------------------------------------------------------------

template <typename T>
const typename Assets<T>::slot* Assets<T>::find(Handle<T> h) const {
  // Generation 0 is refused outright, so a default handle reads as none, and an index past the end
  // is refused before the vector is indexed.
  if (h.generation == 0 || h.index >= slots_.size()) return nullptr;
  const slot& s = slots_[h.index];
  // A slot that was removed, or refilled since the handle was made, fails here, so a stale handle
  // gives null rather than another asset's value.
  if (!s.alive || s.generation != h.generation) return nullptr;
  return &s;
}

// The most recently freed index is reused first, else the vector grows. The generation is raised
// on every fill, so handles to the slot's earlier value stop matching: slot 3 removed at
// generation 5 and refilled yields {3, 6}, and the old {3, 5} then fails find.
template <typename T>
Handle<T> Assets<T>::Add(T value) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slot& s = slots_[index];
  s.value = std::move(value);
  ++s.generation;
  s.alive = true;
  return Handle<T>{index, s.generation};
}

// The non-const Get goes through the const one so the lookup rules live in one place; the object
// itself is not const on this path.
template <typename T>
T* Assets<T>::Get(Handle<T> h) {
  return const_cast<T*>(std::as_const(*this).Get(h));
}

template <typename T>
const T* Assets<T>::Get(Handle<T> h) const {
  const slot* s = find(h);
  return s == nullptr ? nullptr : &s->value;
}

template <typename T>
void Assets<T>::Remove(Handle<T> h) {
  // An unknown or stale handle returns here, so no index enters free_ twice and the release
  // function never runs twice on one value.
  if (find(h) == nullptr) return;
  slot& s = slots_[h.index];
  // The release function sees the value while it still holds its resource; resetting it first
  // would leave nothing to release.
  if (onRemove_) onRemove_(&s.value);
  s.value = T{};
  s.alive = false;
  // A slot whose generation cannot be raised again is never refilled: wrapping to 0 would hand out
  // a handle that reads as none, and later generations would match handles long stale.
  if (s.generation == std::numeric_limits<std::uint32_t>::max()) {
    ++retired_;
    return;
  }
  free_.push_back(h.index);
}

// Each live slot goes through Remove, so the release function runs and the index is freed or
// retired. Remove never changes slots_.size(), so n stays the bound.
template <typename T>
void Assets<T>::Clear() {
  const std::size_t n = slots_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (slots_[i].alive) Remove(Handle<T>{static_cast<std::uint32_t>(i), slots_[i].generation});
  }
}

// Slots ever made, less those waiting for reuse and those retired: 5 slots, 2 free and 1 retired
// give 2 live assets.
template <typename T>
std::int64_t Assets<T>::Len() const {
  return static_cast<std::int64_t>(slots_.size()) - static_cast<std::int64_t>(free_.size()) - retired_;
}

template <typename T>
void cleanupPlugin<T>::Cleanup(App& app) {
  // With no store in the world this does nothing.
  if (auto* store = app.World.Resource<Assets<T>>()) store->Clear();
}

template <typename T>
Assets<T>& Register(App& app, ReleaseFunc<T> onRemove) {
  // A second registration returns the existing store; its onRemove is dropped and the first
  // release function stays.
  if (auto* store = app.World.Resource<Assets<T>>()) return *store;
  auto store = std::make_shared<Assets<T>>(std::move(onRemove));
  app.InsertResource(store);
  app.AddPlugins(cleanupPlugin<T>{});
  return *store;
}

// ---- Loading ------------------------------------------------------------------------------------

template <typename T>
void RegisterLoader(App& app, LoadFunc<T> load, ReleaseFunc<T> onRemove) {
  // The store is registered before the loader state, so InitParam finds both.
  Register<T>(app, std::move(onRemove));
  auto state = std::make_shared<loaderState<T>>();
  state->load = std::move(load);
  app.InsertResource(std::move(state));
}

namespace detail {
// Stops with the no-loader message naming the asset type.
[[noreturn]] void noLoader(const std::string& typeName);
// The file-system error for a full path whose information cannot be read, or none.
std::optional<Error> statError(const std::string& full);
}  // namespace detail

template <typename T>
void Loader<T>::InitParam(ecs::World& world) {
  state_ =
      std::static_pointer_cast<loaderState<T>>(world.SharedResource(world.ResourceIdOf<loaderState<T>>()));
  assets_ = std::static_pointer_cast<Assets<T>>(world.SharedResource(world.ResourceIdOf<Assets<T>>()));
  // Both resources are resolved once here; if either is missing the program stops, so Load
  // dereferences them without checks.
  if (state_ == nullptr || assets_ == nullptr) detail::noLoader(TypeName<T>());
  world_ = &world;
  // Settings is kept as an id and looked up on every load, so its root may change later or be
  // absent.
  settings_ = world.ResourceIdOf<Settings>();
}

template <typename T>
std::string Loader<T>::resolve(const std::string& cleaned) const {
  const auto* settings = static_cast<const Settings*>(world_->Resource(settings_));
  // Without a Settings resource an empty root is passed.
  return resolvePath(settings == nullptr ? std::string_view() : std::string_view(settings->Root), cleaned);
}

template <typename T>
Result<Handle<T>> Loader<T>::Load(std::string_view path) {
  std::string cleaned = cleanPath(path);
  // The cache is keyed by the cleaned path, so spellings that clean to the same path share one
  // handle; a hit only adds a reference and reads no file.
  if (auto it = state_->byPath.find(cleaned); it != state_->byPath.end()) {
    const Handle<T> h = it->second;
    if (assets_->Contains(h)) {
      ++state_->entries[h].refs;
      return h;
    }
    // The asset was removed (or its slot reused): forget it and load the file again.
    state_->entries.erase(h);
    state_->byPath.erase(it);
  }
  const std::string full = resolve(cleaned);
  // The file is checked before the load function runs; every error is wrapped with the cleaned
  // path.
  if (std::optional<Error> err = detail::statError(full)) {
    return Fail(Wrapf(std::move(*err), "asset: load {}", Printable(cleaned)));
  }
  Result<T> value = state_->load(full);
  if (!value) return Fail(Wrapf(std::move(value.error()), "asset: load {}", Printable(cleaned)));
  const Handle<T> h = assets_->Add(std::move(*value));
  // The path and entry are recorded only after a successful load, with one reference.
  state_->byPath[cleaned] = h;
  state_->entries[h] = loaded{std::move(cleaned), 1};
  return h;
}

template <typename T>
Handle<T> Loader<T>::MustLoad(std::string_view path) {
  Result<Handle<T>> h = Load(path);
  // The load error's text ends the program instead of being returned.
  if (!h) Fatal(h.error().Text());
  return *h;
}

}  // namespace korrin::asset
