// korrin/asset: typed asset stores, handles, and loading by path.
//
// Every kind of asset (meshes, materials, textures, models, animation sets, sounds, music) lives in
// one `Assets<T>` store per type, held as a world resource. Components and resources keep an
// `Handle<T>` (slot index and generation), never the asset: a handle to a removed asset finds
// nothing, and the zero handle means no asset. A store runs its release callback when an asset
// leaves it, so GPU and audio objects are freed exactly once; `Register` adds a cleanup plugin
// right after the owning plugin, so every store is emptied before its owner's own `Cleanup`.
//
// Loading by path is layered on top: the plugin that owns a type registers a load function with
// `RegisterLoader`, and systems declare `Loader<T>`, which joins relative paths to the asset root
// (`Settings`, published by `Plugin`) and hands out one shared copy per cleaned path. Loading is
// synchronous, on the main thread.
//
// Resources: `Settings` (inserted, replacing: the asset root). The stores (`Assets<T>`) and loader
// states are inserted by the plugin that owns each type, through `Register` / `RegisterLoader`.
// Components: none (components hold handles). Sets: none.
// Needs: nothing.
//
// Not here: reference counting or unloading by use, background loading, hot reload. Stores are
// used on the main thread only and have no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/korrin.h"

namespace korrin::asset {

// ---- Settings -----------------------------------------------------------------------------------

// The asset root folder that loaders join relative paths to (resource).
struct Settings {
  std::string Root;  // folder; empty means "assets" (relative to the working directory)
};

// Publishes the asset root: always replaces `Settings` with `Root` ("assets" when empty).
struct Plugin : korrin::Plugin {
  std::string Root;  // the asset root folder; empty means "assets"

  // Inserts `Settings`, replacing any present.
  void Build(App& app) override;
};

// ---- Handles and stores -------------------------------------------------------------------------

// The checked id of one asset of type T: slot index and the slot's generation when issued. Any
// handle with generation 0 (the zero handle among them) means no asset. Compared and hashed by value.
template <typename T>
struct Handle {
  std::uint32_t index = 0;       // slot number in the store
  std::uint32_t generation = 0;  // generation of the slot when issued; 0 means no asset

  // True when the handle names no asset (generation 0, whatever the index).
  constexpr bool IsZero() const { return generation == 0; }
  // Same slot and generation.
  friend constexpr bool operator==(Handle, Handle) = default;
};

// Called with the stored value just before it leaves its store (still intact); may be empty.
// Must not add to or remove from the same store.
template <typename T>
using ReleaseFunc = std::function<void(T*)>;

// The store of one asset type (resource): values inline in a slot array that never shrinks, freed
// slots reused last-freed first. A zero, stale or out-of-range handle finds nothing and is never
// an error. T must be default-constructible (its zero value fills empty slots) and movable.
template <typename T>
class Assets {
 public:
  // A new empty store; `onRemove` (may be empty) releases what a value refers to.
  explicit Assets(ReleaseFunc<T> onRemove = nullptr) : onRemove_(std::move(onRemove)) {}

  // Stores the value and returns its handle (never a zero handle).
  Handle<T> Add(T value);
  // The stored value, or null. The address points into the slot array: valid until the next
  // `Add` on this store; keep the handle, not the address.
  T* Get(Handle<T> h);
  // As above, read-only.
  const T* Get(Handle<T> h) const;
  // True exactly when `Get` would find a value.
  bool Contains(Handle<T> h) const { return find(h) != nullptr; }
  // Runs the release callback and empties the slot; nothing for a zero or stale handle.
  void Remove(Handle<T> h);
  // Removes every asset, in ascending slot order; handles issued before stay invalid.
  void Clear();
  // The number of assets in the store.
  std::int64_t Len() const;

 private:
  template <typename U>
  friend struct storeProbe;  // tests reach the slots through this
  struct slot {
    T value{};                     // the zero value of T while not alive
    std::uint32_t generation = 0;  // 0 for a never-filled slot; raised on every fill
    bool alive = false;            // the slot holds an asset
  };
  const slot* find(Handle<T> h) const;

  std::vector<slot> slots_;
  std::vector<std::uint32_t> free_;  // stack of freed slot indices
  std::int64_t retired_ = 0;         // slots whose generation is used up; never reused
  ReleaseFunc<T> onRemove_;
};

// Empties the store of T at application clean-up (made by `Register`; one per asset type).
template <typename T>
struct cleanupPlugin : korrin::Plugin, korrin::PluginCleaner {
  // Nothing.
  void Build(App&) override {}
  // Clears the world's store of T, if there is one.
  void Cleanup(App& app) override;
};

// The store of T: created with `onRemove`, inserted as a resource and followed by its cleanup
// plugin on first call; later calls return the same store and ignore `onRemove`. Call it inside
// the owning plugin's `Build`, so the store is cleared before the owner's `Cleanup`.
template <typename T>
Assets<T>& Register(App& app, ReleaseFunc<T> onRemove = nullptr);

// ---- Loading by path ----------------------------------------------------------------------------

// Creates an asset completely (GPU upload, audio buffers) from the file at the full path.
template <typename T>
using LoadFunc = std::function<Result<T>(const std::string& path)>;

// One loaded file: the cleaned path and how many `Load` calls returned its handle (>= 1).
struct loaded {
  std::string path;       // cleaned path, the key in `byPath`
  std::int64_t refs = 0;  // raised on every reuse; never lowered
};

// The loader of one asset type (resource, replaced by every `RegisterLoader`): the load function
// and which cleaned path produced which handle. `byPath` and `entries` change together.
template <typename T>
struct loaderState {
  LoadFunc<T> load;                                   // the registered load function
  std::unordered_map<std::string, Handle<T>> byPath;  // cleaned path -> handle last loaded from it
  std::unordered_map<Handle<T>, loaded> entries;      // handle -> its record
};

// Registers the store of T (as `Register`) and a fresh loader state with `load`, replacing an
// earlier one (whose path table is forgotten).
template <typename T>
void RegisterLoader(App& app, LoadFunc<T> load, ReleaseFunc<T> onRemove = nullptr);

// System parameter: loads assets of T by path under the asset root, one shared copy per cleaned
// path. Binding stops the program when no loader of T is registered.
template <typename T>
class Loader {
 public:
  // Binds the loader state and store of T; stops with "asset: no loader registered for <T>; add
  // the plugin that provides it" when either is missing.
  void InitParam(ecs::World& world);
  // The handle of the asset loaded from `path` (relative to the root unless absolute), loading the
  // file on first use or after the asset was removed. Errors read "asset: load <cleaned path>: ..."
  // and keep the file-system or load error as cause; a failed load records nothing.
  Result<Handle<T>> Load(std::string_view path);
  // As `Load`, but a failure stops the program with the error's text.
  Handle<T> MustLoad(std::string_view path);
  // The asset, or null (the store's `Get`).
  T* Get(Handle<T> h) const { return assets_->Get(h); }

 private:
  std::string resolve(const std::string& cleaned) const;

  std::shared_ptr<loaderState<T>> state_;
  std::shared_ptr<Assets<T>> assets_;
  ecs::World* world_ = nullptr;
  ecs::ResourceId settings_ = 0;  // read on every load; the resource may be absent
};

// ---- Paths --------------------------------------------------------------------------------------

// The lexically cleaned path (the key loaders share copies by): repeated separators collapsed, "."
// dropped, ".." resolved against earlier elements (and dropped at the root), no trailing
// separator; "" becomes ".".
std::string cleanPath(std::string_view path);
// The file a cleaned path names: itself when absolute, else joined under `root` ("assets" when
// empty) and cleaned.
std::string resolvePath(std::string_view root, std::string_view cleaned);

}  // namespace korrin::asset

// Handles key hash maps by value.
template <typename T>
struct std::hash<korrin::asset::Handle<T>> {
  std::size_t operator()(korrin::asset::Handle<T> h) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{h.index} << 32) | h.generation);
  }
};

#include "korrin/asset/asset_inl.h"
