// Images: decoding with stb_image, PNG writing with stb_image_write, screenshots.
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "korrin/platform/core_internal.h"

namespace rl {

namespace {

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

Image LoadImageFromMemory(const char* fileType, const unsigned char* fileData, int dataSize) {
  (void)fileType;  // stb_image recognises the format from the data
  Image img{};
  if (fileData == nullptr || dataSize <= 0) return img;
  int w = 0, h = 0, comp = 0;
  // A small file may claim a huge image: the header's size is checked before decoding.
  constexpr int kMaxSide = 8192;
  if (stbi_info_from_memory(fileData, dataSize, &w, &h, &comp) != 0 && (w > kMaxSide || h > kMaxSide)) {
    TraceLog(LOG_WARNING, fmt::format("image: cannot decode: {}×{} pixels; at most {}×{} are supported", w, h,
                                      kMaxSide, kMaxSide));
    return img;
  }
  unsigned char* px = stbi_load_from_memory(fileData, dataSize, &w, &h, &comp, 0);
  if (px == nullptr) {
    const char* reason = stbi_failure_reason();  // stb leaves none for some failures
    TraceLog(LOG_WARNING,
             fmt::format("image: cannot decode: {}", reason != nullptr ? reason : "unknown reason"));
    return img;
  }
  static constexpr int kFormats[] = {0, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE,
                                     PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA, PIXELFORMAT_UNCOMPRESSED_R8G8B8,
                                     PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  img.data.assign(px, px + static_cast<size_t>(w) * h * comp);
  stbi_image_free(px);
  img.width = w;
  img.height = h;
  img.mipmaps = 1;
  img.format = kFormats[std::clamp(comp, 0, 4)];
  return img;
}

Image LoadImage(const char* fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    TraceLog(LOG_WARNING, fmt::format("image: cannot read {}", korrin::Quote(fileName ? fileName : "")));
    return Image{};
  }
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* dot = std::strrchr(fileName, '.');
  return LoadImageFromMemory(dot ? dot : "", data.data(), static_cast<int>(data.size()));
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
