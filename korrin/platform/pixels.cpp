// Images: decoding with stb_image (the one decoder of every image file and embedded image, each
// file read through korrin's bounded reader), PNG writing with stb_image_write, screenshots.
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "korrin/base/read_file.h"
#include "korrin/platform/core_internal.h"

namespace rl {

namespace {

// Largest image side decoded (pixels): well above any texture the game ships, and it keeps one
// decoded image under 256 MiB, whatever its file claims.
constexpr int kMaxImageSide = 8192;

int BytesPerPixel(int format) {
  switch (format) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE:
      return 1;
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA:
      return 2;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8:
      return 3;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8:
      return 4;
    default:
      return 0;  // not an 8-bit-per-channel format
  }
}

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

Image LoadImageFromMemory(const char* fileType, const unsigned char* fileData, int dataSize) {
  (void)fileType;  // stb_image recognises the format from the data
  if (fileData == nullptr || dataSize <= 0) return Image{};
  auto img = LoadImageDataFromMemory({fileData, size_t(dataSize)}, "image data");
  if (!img) {
    TraceLog(LOG_WARNING, img.error().Text());
    return Image{};
  }
  return std::move(*img);
}

Image LoadImage(const char* fileName) {
  auto img = LoadImageData(fileName != nullptr ? fileName : "");
  if (!img) {
    TraceLog(LOG_WARNING, "image: " + img.error().Text());
    return Image{};
  }
  return std::move(*img);
}

Image GenImageColor(int width, int height, Color color) {
  Image img{{}, std::max(width, 0), std::max(height, 0), 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  img.data.resize(static_cast<size_t>(img.width) * img.height * 4);
  for (size_t i = 0; i < img.data.size(); i += 4) {
    img.data[i] = color.r;
    img.data[i + 1] = color.g;
    img.data[i + 2] = color.b;
    img.data[i + 3] = color.a;
  }
  return img;
}

bool IsImageValid(const Image& image) {
  return !image.data.empty() && image.width > 0 && image.height > 0 && image.format > 0 && image.mipmaps > 0;
}

void UnloadImage(Image image) { (void)image; }

korrin::Status ExportImage(const Image& image, const char* fileName) {
  int bpp = BytesPerPixel(image.format);
  if (!IsImageValid(image) || bpp == 0 ||
      image.data.size() < static_cast<size_t>(image.width) * image.height * bpp) {
    return korrin::Fail(
        korrin::Errorf("image: cannot write {}: not an 8-bit image", korrin::Quote(fileName)));
  }
  if (stbi_write_png(fileName, image.width, image.height, bpp, image.data.data(), image.width * bpp) == 0) {
    return korrin::Fail(korrin::Errorf("image: cannot write {}", korrin::Quote(fileName)));
  }
  return {};
}

void ImageFlipVertical(Image* image) {
  int bpp = BytesPerPixel(image->format);
  if (bpp == 0 || image->data.empty()) return;
  size_t row = static_cast<size_t>(image->width) * bpp;
  std::vector<unsigned char> tmp(row);
  for (int y = 0; y < image->height / 2; ++y) {
    unsigned char* a = image->data.data() + static_cast<size_t>(y) * row;
    unsigned char* b = image->data.data() + static_cast<size_t>(image->height - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
}

Color GetImageColor(const Image& image, int x, int y) {
  int bpp = BytesPerPixel(image.format);
  if (bpp == 0 || x < 0 || y < 0 || x >= image.width || y >= image.height) return BLANK;
  const unsigned char* p = image.data.data() + (static_cast<size_t>(y) * image.width + x) * bpp;
  switch (image.format) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE:
      return {p[0], p[0], p[0], 255};
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA:
      return {p[0], p[0], p[0], p[1]};
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8:
      return {p[0], p[1], p[2], 255};
    default:
      return {p[0], p[1], p[2], p[3]};
  }
}

korrin::Status TakeScreenshot(const char* fileName) {
  Image img = LoadImageFromScreen();
  if (!IsImageValid(img)) {
    return korrin::Fail(
        korrin::Errorf("screenshot: cannot write {}: no window with a GL context", korrin::Quote(fileName)));
  }
  if (stbi_write_png(fileName, img.width, img.height, 4, img.data.data(), img.width * 4) == 0) {
    return korrin::Fail(korrin::Errorf("screenshot: cannot write {}", korrin::Quote(fileName)));
  }
  return {};
}

}  // namespace rl
