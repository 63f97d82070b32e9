// Images: our own PNG decoder over zlib's inflate (the one decoder of every image file and embedded
// image, each file read through korrin's bounded reader), PNG writing with stb_image_write,
// screenshots. The header is checked against ImageBudget before anything is allocated, and the
// inflated stream is written into a buffer sized from the header: a stream that would hold more
// is refused when the buffer is full, so no file can make the decoder use more memory than the
// image it declares.
#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "korrin/base/read_file.h"
#include "korrin/platform/core_internal.h"

namespace rl {

namespace {

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The layouts read, named in every refusal of another.
constexpr const char* kPngLayouts = "8-bit grey, grey-alpha, RGB and RGBA PNG images without interlacing";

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

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// One chunk of a PNG file, bounds already checked against the file.
struct Chunk {
  std::string_view type;
  std::span<const unsigned char> data;
  std::uint32_t crc = 0;
};

// Reads the chunk at `pos`; an error when the file ends inside it.
korrin::Result<Chunk> ChunkAt(std::span<const unsigned char> bytes, size_t pos, std::string_view name) {
  if (bytes.size() - pos < 8)
    return korrin::Fail(korrin::Errorf(
        "{}: the PNG file ends after {} bytes, before its IEND chunk (truncated)", name, bytes.size()));
  const std::uint32_t length = BigEndian32(bytes.data() + pos);
  Chunk c;
  c.type = std::string_view(reinterpret_cast<const char*>(bytes.data() + pos + 4), 4);
  const bool printable = std::all_of(c.type.begin(), c.type.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  });
  if (!printable)
    return korrin::Fail(korrin::Errorf("{}: damaged PNG: a chunk at byte {} has no valid type", name, pos));
  if (std::uint64_t(length) + 12 > bytes.size() - pos)
    return korrin::Fail(korrin::Errorf("{}: the PNG file ends inside its {} chunk at byte {} (truncated)",
                                       name, c.type, pos));
  c.data = bytes.subspan(pos + 8, length);
  c.crc = BigEndian32(bytes.data() + pos + 8 + length);
  return c;
}

bool CrcHolds(const Chunk& c) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.type.data()), 4);
  crc = crc32(crc, c.data.data(), uInt(c.data.size()));
  return std::uint32_t(crc) == c.crc;
}

// Undoes the PNG row filters in place: `rows` holds height rows of (1 + stride) bytes, the first of
// each its filter; the result is height rows of stride bytes at the start of the same buffer.
korrin::Status Unfilter(std::vector<unsigned char>& rows, size_t stride, int height, int bpp,
                        std::string_view name) {
  unsigned char* out = rows.data();
  for (int y = 0; y < height; ++y) {
    const unsigned char filter = rows[size_t(y) * (stride + 1)];
    unsigned char* row = out + size_t(y) * stride;
    // Rows move left by one byte per row; the earlier (already unfiltered) row is never overwritten.
    std::memmove(row, rows.data() + size_t(y) * (stride + 1) + 1, stride);
    const unsigned char* prev = y > 0 ? row - stride : nullptr;
    switch (filter) {
      case 0:
        break;
      case 1:
        for (size_t i = size_t(bpp); i < stride; ++i)
          row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
        break;
      case 2:
        if (prev != nullptr)
          for (size_t i = 0; i < stride; ++i) row[i] = static_cast<unsigned char>(row[i] + prev[i]);
        break;
      case 3:
        for (size_t i = 0; i < stride; ++i) {
          const int left = i >= size_t(bpp) ? row[i - bpp] : 0, up = prev != nullptr ? prev[i] : 0;
          row[i] = static_cast<unsigned char>(row[i] + ((left + up) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < stride; ++i) {
          const int a = i >= size_t(bpp) ? row[i - bpp] : 0, b = prev != nullptr ? prev[i] : 0,
                    c = prev != nullptr && i >= size_t(bpp) ? prev[i - bpp] : 0;
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          row[i] = static_cast<unsigned char>(row[i] + predictor);
        }
        break;
      default:
        return korrin::Fail(
            korrin::Errorf("{}: damaged PNG: row {} has the unknown filter {}", name, y, int(filter)));
    }
  }
  rows.resize(stride * size_t(height));
  return {};
}

}  // namespace

korrin::Result<ImageInfo> ReadImageInfo(std::span<const unsigned char> bytes, std::string_view name) {
  if (bytes.empty()) return korrin::Fail(korrin::Errorf("{}: no image data", name));
  if (bytes.size() > ImageBudget::FileBytes)
    return korrin::Fail(korrin::Errorf("{}: the image is {} bytes; at most {} bytes are read", name,
                                       bytes.size(), ImageBudget::FileBytes));
  if (bytes.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
    return korrin::Fail(korrin::Errorf("{}: not a PNG image; images are read as PNG only", name));
  auto ihdr = ChunkAt(bytes, kPngSignature.size(), name);
  if (!ihdr) return korrin::Fail(ihdr.error());
  if (ihdr->type != "IHDR" || ihdr->data.size() != 13)
    return korrin::Fail(korrin::Errorf("{}: damaged PNG: it does not start with its header (IHDR)", name));
  const unsigned char* h = ihdr->data.data();
  const std::uint32_t w = BigEndian32(h), ht = BigEndian32(h + 4);
  const int depth = h[8], colour = h[9], interlace = h[12];
  // The size is refused before the chunk's integrity is checked: a budget does not depend on it.
  if (w == 0 || ht == 0)
    return korrin::Fail(korrin::Errorf("{}: the image is {}×{} pixels: it has no pixels", name, w, ht));
  if (w > std::uint32_t(ImageBudget::Side) || ht > std::uint32_t(ImageBudget::Side))
    return korrin::Fail(korrin::Errorf("{}: the image is {}×{} pixels; at most {}×{} are supported", name, w,
                                       ht, ImageBudget::Side, ImageBudget::Side));
  if (std::uint64_t(w) * ht > ImageBudget::Pixels)
    return korrin::Fail(korrin::Errorf("{}: the image is {}×{} pixels ({}); at most {} pixels are decoded",
                                       name, w, ht, std::uint64_t(w) * ht, ImageBudget::Pixels));
  static constexpr int kChannels[] = {1, 0, 3, 0, 2, 0, 4};  // by PNG colour type
  const int channels = colour < 7 ? kChannels[colour] : 0;
  if (depth != 8 || channels == 0 || interlace != 0 || h[10] != 0 || h[11] != 0) {
    const std::string what = depth != 8       ? fmt::format("a {}-bit PNG", depth)
                             : colour == 3    ? std::string("a PNG with a palette")
                             : channels == 0  ? fmt::format("a PNG of colour type {}", colour)
                             : interlace != 0 ? std::string("an interlaced PNG")
                                              : std::string("a PNG of unknown compression or filtering");
    return korrin::Fail(korrin::Errorf("{}: {}; only {} are read", name, what, kPngLayouts));
  }
  if (!CrcHolds(*ihdr))
    return korrin::Fail(korrin::Errorf("{}: damaged PNG: its header fails its CRC", name));
  ImageInfo info;
  info.width = int(w);
  info.height = int(ht);
  info.channels = channels;
  info.decodedBytes = std::uint64_t(w) * ht * std::uint64_t(channels);
  return info;
}

korrin::Result<Image> LoadImageDataFromMemory(std::span<const unsigned char> bytes, std::string_view name) {
  auto info = ReadImageInfo(bytes, name);
  if (!info) return korrin::Fail(info.error());
  const size_t stride = size_t(info->width) * size_t(info->channels);
  // The one allocation: the filtered rows, each with its filter byte, as the header declares them.
  Image img{};
  img.data.resize((stride + 1) * size_t(info->height));

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return korrin::Fail(korrin::Errorf("{}: cannot start decompressing", name));
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  z.next_out = img.data.data();
  z.avail_out = uInt(img.data.size());
  unsigned char spare = 0;  // where a byte past the declared image would land: its arrival is a refusal
  bool streamEnded = false, sawIend = false, filled = false;
  size_t pos = kPngSignature.size() + 12 + 13;  // after the header ReadImageInfo checked
  while (!sawIend) {
    auto c = ChunkAt(bytes, pos, name);
    if (!c) return korrin::Fail(c.error());
    pos += c->data.size() + 12;
    const bool critical = c->type[0] >= 'A' && c->type[0] <= 'Z';
    if (!critical) continue;  // ancillary: text, physical size, colour hints; nothing we use
    if (!CrcHolds(*c))
      return korrin::Fail(korrin::Errorf("{}: damaged PNG: its {} chunk fails its CRC", name, c->type));
    if (c->type == "IEND") {
      sawIend = true;
    } else if (c->type == "IDAT") {
      z.next_in = const_cast<Bytef*>(c->data.data());
      z.avail_in = uInt(c->data.size());
      while (z.avail_in > 0 && !streamEnded) {
        const bool full = filled || z.avail_out == 0;
        if (full && !filled) {
          filled = true;
          z.next_out = &spare;
          z.avail_out = 1;
        }
        const uInt inBefore = z.avail_in, outBefore = z.avail_out;
        const int r = inflate(&z, Z_NO_FLUSH);
        if (full && z.avail_out == 0)
          return korrin::Fail(korrin::Errorf(
              "{}: the compressed image data holds more than the {}×{} pixels its header declares ({} bytes)",
              name, info->width, info->height, img.data.size()));
        if (r == Z_STREAM_END) {
          streamEnded = true;
        } else if (r == Z_NEED_DICT) {
          return korrin::Fail(korrin::Errorf(
              "{}: damaged PNG: its compressed data asks for a preset dictionary, which PNG does not allow",
              name));
        } else if (r == Z_DATA_ERROR) {
          return korrin::Fail(korrin::Errorf("{}: damaged PNG: its compressed data is invalid ({})", name,
                                             z.msg != nullptr ? z.msg : "no reason given"));
        } else if (r == Z_MEM_ERROR) {
          return korrin::Fail(korrin::Errorf("{}: out of memory while decompressing", name));
        }
        // Every call has input left (the loop's condition) and room for output (the spare byte once
        // the image is full), so inflate takes at least one byte; a call that takes none and gives
        // none (Z_BUF_ERROR, Z_STREAM_ERROR) would repeat for ever, and is refused instead.
        if (z.avail_in == inBefore && z.avail_out == outBefore && r != Z_STREAM_END)
          return korrin::Fail(korrin::Errorf(
              "{}: damaged PNG: its compressed data stops decompressing ({} of its bytes left unread)", name,
              z.avail_in));
        // A chunk's data used up ends the loop for the next chunk.
      }
    } else if (c->type == "IHDR") {
      return korrin::Fail(korrin::Errorf("{}: damaged PNG: a second header (IHDR) at byte {}", name,
                                         pos - c->data.size() - 12));
    } else if (c->type != "PLTE") {  // a suggested palette of a true-colour image: unused
      return korrin::Fail(korrin::Errorf("{}: damaged PNG: the unknown critical chunk {}", name, c->type));
    }
  }
  const size_t got = filled ? img.data.size() : img.data.size() - z.avail_out;
  // Every byte the header declares, but the stream not ended: its end (the last block's end or the
  // checksum after it) is missing. Nothing was cut from the file: IEND was read.
  if (!streamEnded && got == img.data.size())
    return korrin::Fail(
        korrin::Errorf("{}: damaged PNG: its compressed data holds the {} bytes its header declares but its "
                       "zlib stream does not end (its end or checksum is missing)",
                       name, img.data.size()));
  if (!streamEnded || got < img.data.size()) {
    return korrin::Fail(
        korrin::Errorf("{}: the image data ends after {} of the {} bytes its header declares "
                       "(truncated)",
                       name, got, img.data.size()));
  }
  if (auto s = Unfilter(img.data, stride, info->height, info->channels, name); !s)
    return korrin::Fail(s.error());
  static constexpr int kFormats[] = {0, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE,
                                     PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA, PIXELFORMAT_UNCOMPRESSED_R8G8B8,
                                     PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  img.width = info->width;
  img.height = info->height;
  img.mipmaps = 1;
  img.format = kFormats[info->channels];
  return img;
}

korrin::Status LoadTally::Read(std::string_view file, std::uint64_t bytes) {
  if (bytes > maxReadBytes - readBytes)
    return korrin::Fail(korrin::Errorf(
        "{}: its {} bytes would bring the files read at start-up to {} bytes; at most {} are read", file,
        bytes, readBytes + bytes, maxReadBytes));
  readBytes += bytes;
  return {};
}

korrin::Status LoadTally::Decode(std::string_view name, int width, int height, std::uint64_t decodedBytes) {
  if (decodedBytes > maxImageBytes - imageBytes)
    return korrin::Fail(korrin::Errorf(
        "{}: {}×{} pixels would bring the images decoded at start-up to {} bytes; at most {} are decoded",
        name, width, height, imageBytes + decodedBytes, maxImageBytes));
  imageBytes += decodedBytes;
  return {};
}

korrin::Status LoadTally::Sample(std::string_view what, std::uint64_t transforms) {
  if (transforms > maxSampledTransforms - sampledTransforms)
    return korrin::Fail(korrin::Errorf(
        "{} would bring the clips sampled at start-up to {} node transforms; at most {} are sampled", what,
        sampledTransforms + transforms, maxSampledTransforms));
  sampledTransforms += transforms;
  return {};
}

korrin::Status LoadTally::Parse(std::string_view what, std::uint64_t entries) {
  if (entries > maxJsonEntries - jsonEntries)
    return korrin::Fail(
        korrin::Errorf("{} would bring the glTF JSON parsed at start-up to {} entries; at most {} are parsed",
                       what, jsonEntries + entries, maxJsonEntries));
  jsonEntries += entries;
  return {};
}

korrin::Status LoadTally::Build(std::string_view spender, std::string_view what, std::uint64_t bytes) {
  // Loads run one after another, so one spender's charges come together.
  if (spender != builder) {
    if (builderBytes > mostBuilt) mostBuilder = builder, mostBuilt = builderBytes;
    builder = spender;
    builderBytes = 0;
  }
  if (bytes > maxMeshBytes - meshBytes) {
    std::string line =
        fmt::format("{} would bring the meshes built at start-up to {} bytes; at most {} are built", what,
                    meshBytes + std::min(bytes, ~std::uint64_t{0} - meshBytes), maxMeshBytes);
    if (mostBuilt > 0) line += fmt::format(", {} of them by {}", mostBuilt, mostBuilder);
    return korrin::Fail(korrin::Error(std::move(line)));
  }
  meshBytes += bytes;
  builderBytes += bytes;
  meshPeak = std::max(meshPeak, meshBytes);
  return {};
}

void LoadTally::Unbuild(std::uint64_t bytes) {
  meshBytes -= std::min(bytes, meshBytes);
  builderBytes -= std::min(bytes, builderBytes);
}

void LoadTally::GiveBackSince(const LoadTally& before) { *this = before; }

std::uint64_t MeshBytesOf(std::uint64_t vertices, std::uint64_t perVertex, std::uint64_t indices) {
  constexpr std::uint64_t most = ~std::uint64_t{0};
  if (perVertex != 0 && vertices > most / perVertex) return most;
  const std::uint64_t v = vertices * perVertex;
  if (indices > (most - v) / 2) return most;
  return v + indices * 2;
}

korrin::Status ChargeRead(LoadTally* tally, const std::string& path, std::uint64_t limit) {
  // A file that grows after this is still bounded by the reader's `limit`.
  if (tally == nullptr) return {};
  const auto id = korrin::IdentityOf(path);
  return id && id->Size <= limit ? tally->Read(path, id->Size) : korrin::Status{};
}

korrin::Status ReadCharged(const std::string& path, std::vector<unsigned char>& out, LoadTally* tally,
                           std::uint64_t limit, korrin::FileIdentity* identity) {
  out.clear();
  if (auto s = ChargeRead(tally, path, limit); !s) return s;
  return korrin::ReadFileInto(path, out, identity, limit);
}

korrin::Result<Image> LoadImageData(std::string_view fileName, LoadTally* tally) {
  // A file that cannot be read or decoded keeps no charge: its bytes and pixels are given back.
  const LoadTally before = tally != nullptr ? *tally : LoadTally{};
  std::vector<unsigned char> bytes;
  auto image = [&]() -> korrin::Result<Image> {
    if (auto s = ReadCharged(std::string(fileName), bytes, tally, ImageBudget::FileBytes); !s)
      return korrin::Fail(s.error());
    if (tally != nullptr) {
      auto info = ReadImageInfo(bytes, fileName);
      if (!info) return korrin::Fail(info.error());
      if (auto s = tally->Decode(fileName, info->width, info->height, info->decodedBytes); !s)
        return korrin::Fail(s.error());
    }
    return LoadImageDataFromMemory(bytes, fileName);
  }();
  if (!image && tally != nullptr) tally->GiveBackSince(before);
  return image;
}

Image LoadImageFromMemory(const char* fileType, const unsigned char* fileData, int dataSize) {
  (void)fileType;  // the format is found from the data (PNG only)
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
