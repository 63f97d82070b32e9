// Image files decoded with stb_image (libstb's compiled implementation).
#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include <stb/stb_image.h>

#include "korrin/platform/assets.h"

namespace rl {

korrin::Result<Image> LoadImageDataFromMemory(std::span<const unsigned char> bytes, std::string_view name) {
  if (bytes.empty()) return korrin::Fail(korrin::Errorf("{}: no image data", name));
  if (bytes.size() > size_t(INT32_MAX)) return korrin::Fail(korrin::Errorf("{}: image data too large", name));
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 0);
  if (pixels == nullptr) return korrin::Fail(korrin::Errorf("{}: image could not be decoded: {}", name, stbi_failure_reason()));
  static constexpr int kFormats[] = {0, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA,
                                     PIXELFORMAT_UNCOMPRESSED_R8G8B8, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  Image img;
  img.width = w;
  img.height = h;
  img.mipmaps = 1;
  img.format = kFormats[std::clamp(channels, 0, 4)];
  img.data.assign(pixels, pixels + size_t(w) * size_t(h) * size_t(channels));
  stbi_image_free(pixels);
  if (img.format == 0 || w <= 0 || h <= 0)
    return korrin::Fail(korrin::Errorf("{}: unsupported image layout ({} channels)", name, channels));
  return img;
}

korrin::Result<Image> LoadImageData(std::string_view fileName) {
  std::ifstream in{std::string(fileName), std::ios::binary};
  if (!in) return korrin::Fail(korrin::Errorf("{}: the file could not be opened", fileName));
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return korrin::Fail(korrin::Errorf("{}: the file could not be read", fileName));
  return LoadImageDataFromMemory(bytes, fileName);
}

}  // namespace rl
