// The start-up loader of the world kit, and the sharing of identical images among its models.
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "korrin/platform/core.h"
#include "korrin/render/render.h"
#include "world/world.h"

namespace world {

// The people's start-up loader ("character.Load", the character plugin's set), named here rather than
// included: the world only orders itself after it, to charge the start-up budget the people share.
constexpr const char* kPeopleLoad = "character.Load";

namespace asset = korrin::asset;
namespace render = korrin::render;

namespace {

// One distinct image: its pixels (kept to compare later candidates byte for byte) and the texture
// every model showing it now uses.
struct distinctImage {
  rl::Image pixels;
  rl::Texture2D texture{};
};

std::size_t contentHash(const rl::Image& im) {
  const std::string_view bytes(reinterpret_cast<const char*>(im.data.data()), im.data.size());
  std::size_t h = std::hash<std::string_view>{}(bytes);
  for (const int v : {im.width, im.height, im.format})
    h ^= std::hash<int>{}(v) + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
  return h;
}

bool sameContent(const rl::Image& a, const rl::Image& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format && a.data == b.data;
}

}  // namespace

std::vector<asset::Handle<render::Texture>> shareImages(const std::vector<render::Model*>& models,
                                                        asset::Assets<render::Texture>& store) {
  std::vector<asset::Handle<render::Texture>> out;
  std::vector<distinctImage> distinct;
  std::unordered_multimap<std::size_t, std::size_t> byContent;  // content hash → index into `distinct`
  for (render::Model* model : models) {
    if (model == nullptr) continue;
    std::vector<rl::Texture2D> kept;
    for (const rl::Texture2D& t : model->ownTextures) {
      rl::Image pixels = rl::LoadImageFromTexture(t);
      if (!rl::IsImageValid(pixels)) {
        kept.push_back(t);
        continue;
      }
      const std::size_t h = contentHash(pixels);
      const distinctImage* match = nullptr;
      for (auto [it, end] = byContent.equal_range(h); it != end && match == nullptr; ++it) {
        if (sameContent(distinct[it->second].pixels, pixels)) match = &distinct[it->second];
      }
      rl::Texture2D shared = t;
      if (match != nullptr) {
        shared = match->texture;
        rl::UnloadTexture(t);
      } else {
        byContent.emplace(h, distinct.size());
        distinct.push_back({std::move(pixels), t});
        out.push_back(store.Add(render::Texture{t, false}));
      }
      for (rl::Material& m : model->Raw.materials) {
        for (rl::MaterialMap& map : m.maps) {
          if (map.texture.id == t.id) map.texture = shared;
        }
      }
    }
    model->ownTextures = std::move(kept);
  }
  return out;
}

void loadKit(const Plugin& config, korrin::Commands& cmd, asset::Loader<render::Model>& models,
             korrin::Res<asset::Settings>& settings, asset::Assets<render::Texture>* textures) {
  const asset::Settings* s = settings.TryGet();
  const std::string root = s == nullptr || s->Root.empty() ? "assets" : s->Root;
  auto kit = Load(root, config.Manifest);
  if (!kit) korrin::Fatalf("world: {}", kit.error().Text());
  // Every piece's model is loaded, used or not, so a broken kit stops the start-up and not the
  // first placement; the loader keeps one copy per path, so pieces naming one model share it.
  std::vector<asset::Handle<render::Model>> distinct;
  std::unordered_set<asset::Handle<render::Model>> seen;
  for (auto& [name, piece] : kit->Pieces) {
    if (auto st = PieceModel(joinPath(root, config.Manifest), name, piece); !st)
      korrin::Fatal(st.error().Text());
    auto handle = models.Load(piece.Model);
    if (!handle) korrin::Fatal(handle.error().Text());
    piece.model = *handle;
    if (seen.insert(*handle).second) distinct.push_back(*handle);
  }
  // The generated pieces all show one palette image, but each file brings its own copy. Sharing
  // one texture per image cuts GPU memory, and lets merged placement put pieces of different
  // models that show the same image into one mesh. (Addresses are taken only now: loading moves
  // the store's slots.)
  if (textures != nullptr) {
    std::vector<render::Model*> loaded;
    for (const auto h : distinct) loaded.push_back(models.Get(h));
    kit->textures = shareImages(loaded, *textures);
  }
  kit->outline = config.Outline;
  cmd.InsertResource(korrin::R(std::move(*kit)));
}

void Plugin::Build(korrin::App& app) {
  Plugin config = *this;
  app.AddSystems(korrin::PreStartup,
                 korrin::Fn4([config](korrin::Commands* cmd, asset::Loader<render::Model>* models,
                                      korrin::Res<asset::Settings>* settings,
                                      korrin::Res<asset::Assets<render::Texture>>* textures) {
                   loadKit(config, *cmd, *models, *settings, textures->TryGet());
                 })
                     .Named("world.loadKit")
                     .After(kPeopleLoad));
}

}  // namespace world
