// Image files decoded with stb_image (libstb's compiled implementation).
#include <stb/stb_image.h>

#include <algorithm>
#include <vector>

#include "korrin/platform/assets.h"
#include "korrin/platform/assets_internal.h"

namespace rl {

namespace {

// Largest image side decoded (pixels): well above any texture the game ships, and it keeps one
// decoded image under 256 MiB, whatever its file claims.
constexpr int kMaxImageSide = 8192;

}  // namespace

korrin::Result<Image> LoadImageDataFromMemory(std::span<const unsigned char> bytes, std::string_view name) {
  if (bytes.empty()) return korrin::Fail(korrin::Errorf("{}: no image data", name));
  if (bytes.size() > size_t(INT32_MAX)) return korrin::Fail(korrin::Errorf("{}: image data too large", name));
  auto undecodable = [&] {
    // stb leaves no reason for some failures.
    const char* reason = stbi_failure_reason();
    return korrin::Fail(korrin::Errorf("{}: image could not be decoded: {}", name,
                                       reason != nullptr ? reason : "unknown reason"));
  };
  int w = 0, h = 0, channels = 0;
  // The header's size is checked before anything is decoded: a small file may claim a huge image.
  if (stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels) == 0) return undecodable();
  if (w > kMaxImageSide || h > kMaxImageSide)
    return korrin::Fail(korrin::Errorf("{}: the image is {}×{} pixels; at most {}×{} are supported", name, w,
                                       h, kMaxImageSide, kMaxImageSide));
  unsigned char* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 0);
  if (pixels == nullptr) return undecodable();
  static constexpr int kFormats[] = {0, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE,
                                     PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA, PIXELFORMAT_UNCOMPRESSED_R8G8B8,
                                     PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  Image img;
  img.width = w;
  img.height = h;
  img.mipmaps = 1;
  img.format = kFormats[std::clamp(channels, 0, 4)];
  if (img.format == 0 || w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
    stbi_image_free(pixels);
    return korrin::Fail(
        korrin::Errorf("{}: unsupported image layout ({}×{} pixels, {} channels)", name, w, h, channels));
  }
  // stb's buffer comes from malloc; the one copy into the image is the only one made.
  img.data.assign(pixels, pixels + size_t(w) * size_t(h) * size_t(channels));
  stbi_image_free(pixels);
  return img;
}

korrin::Result<Image> LoadImageData(std::string_view fileName) {
  std::vector<unsigned char> bytes;
  if (auto s = korrin::ReadFileInto(std::string(fileName), bytes); !s) return korrin::Fail(s.error());
  return LoadImageDataFromMemory(bytes, fileName);
}

}  // namespace rl
