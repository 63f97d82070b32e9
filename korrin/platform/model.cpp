// Model files by extension, clip lists and the small helpers the loaders share.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "korrin/platform/assets.h"
#include "korrin/platform/assets_internal.h"

namespace rl {

std::string lowerExtension(std::string_view fileName) {
  size_t slash = fileName.find_last_of("/\\");
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(fileName.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

// Names from files reach the text: control characters are shown escaped, so that no name can clear
// the terminal or split the line.
void logWarning(std::string_view text) { fmt::print(stderr, "WARNING: {}\n", korrin::PrintableLine(text)); }

korrin::Result<std::optional<Image>> decodeModelImage(std::span<const unsigned char> bytes,
                                                      std::string_view lead, std::string_view name,
                                                      std::uint64_t& modelBytes, LoadTally* tally) {
  auto keepsColour = [&](std::string_view why) {
    logWarning(fmt::format("{}{}; the material keeps its colour", lead, why));
    return std::optional<Image>();
  };
  // The model's images together stay within their budget, checked from each header before it is
  // decoded: many small compressed images may each declare a full-size picture.
  auto info = ReadImageInfo(bytes, name);
  if (!info) return keepsColour(info.error().Text());
  if (modelBytes + info->decodedBytes > ImageBudget::ModelDecodedBytes)
    return keepsColour(fmt::format(
        "{}: {}×{} pixels would bring the model's images to {} decoded bytes; at most {} are decoded per "
        "model",
        name, info->width, info->height, modelBytes + info->decodedBytes, ImageBudget::ModelDecodedBytes));
  if (tally != nullptr) {
    if (auto s =
            tally->Decode(fmt::format("{}{}", lead, name), info->width, info->height, info->decodedBytes);
        !s)
      return korrin::Fail(s.error());
  }
  auto decoded = LoadImageDataFromMemory(bytes, name);
  if (!decoded) {
    if (tally != nullptr) tally->imageBytes -= info->decodedBytes;  // nothing kept
    return keepsColour(decoded.error().Text());
  }
  modelBytes += info->decodedBytes;
  return std::optional<Image>(std::move(*decoded));
}

namespace {

// What `load` returns; when it fails, `tally` (when given) is put back as it was before.
template <typename Load>
auto givingBack(LoadTally* tally, Load&& load) {
  const LoadTally before = tally != nullptr ? *tally : LoadTally{};
  auto out = load();
  if (!out && tally != nullptr) tally->GiveBackSince(before);
  return out;
}

}  // namespace

korrin::Result<ModelData> LoadModelData(std::string_view fileName, LoadTally* tally) {
  return givingBack(tally, [&]() -> korrin::Result<ModelData> {
    std::string ext = lowerExtension(fileName);
    if (ext == ".glb" || ext == ".gltf") return loadGltf(fileName, tally);
    if (ext == ".obj") return loadObj(fileName, tally);
    return korrin::Fail(
        korrin::Errorf("{}: unsupported model format (expected .glb, .gltf or .obj)", fileName));
  });
}

korrin::Result<std::vector<ModelAnimation>> LoadModelAnimationsData(std::string_view fileName,
                                                                    LoadTally* tally) {
  return givingBack(tally, [&]() -> korrin::Result<std::vector<ModelAnimation>> {
    std::string ext = lowerExtension(fileName);
    if (ext == ".glb" || ext == ".gltf") return loadGltfAnimations(fileName, tally);
    return std::vector<ModelAnimation>{};
  });
}

std::vector<ModelAnimation> LoadModelAnimations(const char* fileName) {
  auto clips = LoadModelAnimationsData(fileName == nullptr ? "" : fileName);
  if (!clips) {
    logWarning(clips.error().Text());
    return {};
  }
  return std::move(*clips);
}

void UnloadModelAnimations(std::vector<ModelAnimation>& animations) {
  animations.clear();
  animations.shrink_to_fit();
}

}  // namespace rl
