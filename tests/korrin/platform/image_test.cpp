// The image budget through the one image decoder: hostile PNGs (a compression bomb, a deep or
// paletted image, files cut at every stage), the formats the game does not ship, and every limit
// exactly at and one past it. Each file is built here, byte by byte, with valid CRCs, so that what
// is refused is refused for the reason the row names.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korrin/platform/core.h"

namespace {

using Bytes = std::vector<unsigned char>;
using rl::ImageBudget;

void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, std::uint32_t(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

Bytes deflate(const Bytes& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes z(size);
  EXPECT_EQ(compress2(z.data(), &size, raw.data(), uLong(raw.size()), raw.size() > 4096 ? 1 : 9), Z_OK);
  z.resize(size);
  return z;
}

// Filtered rows of a w×h image of `channels` 8-bit channels with detail in every byte; each row
// uses filter (row % 5), so every PNG filter is undone in every image.
Bytes rows(std::uint32_t w, std::uint32_t h, int channels) {
  Bytes raw;
  raw.reserve((size_t(w) * size_t(channels) + 1) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(static_cast<unsigned char>(y % 5));
    for (size_t i = 0; i < size_t(w) * size_t(channels); ++i)
      raw.push_back(static_cast<unsigned char>(i * 31 + y));
  }
  return raw;
}

struct Png {
  std::uint32_t w = 4, h = 4;
  int depth = 8, colour = 6, interlace = 0;
  Bytes idat;                  // the compressed stream; empty: the matching rows
  std::vector<size_t> splits;  // offsets in the stream where a further IDAT chunk starts
  bool iend = true;
};

Bytes make(const Png& p) {
  static constexpr int kChannels[] = {1, 0, 3, 0, 2, 0, 4};
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32(ihdr, p.w);
  put32(ihdr, p.h);
  ihdr.insert(ihdr.end(), {static_cast<unsigned char>(p.depth), static_cast<unsigned char>(p.colour), 0, 0,
                           static_cast<unsigned char>(p.interlace)});
  chunk(out, "IHDR", ihdr);
  if (p.colour == 3) chunk(out, "PLTE", {0, 0, 0, 255, 255, 255});
  const Bytes z = !p.idat.empty() ? p.idat : deflate(rows(p.w, p.h, kChannels[p.colour]));
  size_t from = 0;
  for (size_t at : p.splits) {
    chunk(out, "IDAT", Bytes(z.begin() + std::ptrdiff_t(from), z.begin() + std::ptrdiff_t(at)));
    from = at;
  }
  chunk(out, "IDAT", Bytes(z.begin() + std::ptrdiff_t(from), z.end()));
  if (p.iend) chunk(out, "IEND", {});
  return out;
}

std::string errorOf(const Bytes& b) {
  auto img = rl::LoadImageDataFromMemory(b, "probe.png");
  return img ? std::string() : img.error().Text();
}

const std::string kLayouts =
    "; only 8-bit grey, grey-alpha, RGB and RGBA PNG images without interlacing are read";

// What today's shipped files and the platform's own writer produce decodes, pixel for pixel, with
// each of the five row filters undone.
TEST(ImageDecoder, EveryLayoutAndFilterDecodesToTheWrittenPixels) {
  for (int colour : {0, 2, 4, 6}) {
    SCOPED_TRACE(colour);
    static constexpr int kChannels[] = {1, 0, 3, 0, 2, 0, 4};
    const int ch = kChannels[colour];
    Png p;
    p.w = 7, p.h = 6, p.colour = colour;
    auto img = rl::LoadImageDataFromMemory(make(p), "probe.png");
    ASSERT_TRUE(img) << img.error().Text();
    ASSERT_EQ(img->data.size(), size_t(7 * 6 * ch));
    // Reference: undo the filters with the plain definitions.
    const Bytes raw = rows(7, 6, ch);
    const size_t stride = size_t(7 * ch);
    Bytes want(stride * 6);
    for (size_t y = 0; y < 6; ++y) {
      for (size_t i = 0; i < stride; ++i) {
        const int x = raw[y * (stride + 1) + 1 + i];
        const int a = i >= size_t(ch) ? want[y * stride + i - ch] : 0,
                  b = y > 0 ? want[(y - 1) * stride + i] : 0,
                  c = y > 0 && i >= size_t(ch) ? want[(y - 1) * stride + i - ch] : 0;
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int pred[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
        want[y * stride + i] = static_cast<unsigned char>(x + pred[y % 5]);
      }
    }
    EXPECT_EQ(img->data, want);
    // The same stream split over several IDAT chunks, one of them empty, one a single byte.
    p.idat = deflate(raw);
    p.splits = {1, 1, 2, p.idat.size() / 2};
    auto split = rl::LoadImageDataFromMemory(make(p), "probe.png");
    ASSERT_TRUE(split) << split.error().Text();
    EXPECT_EQ(split->data, want);
  }
  // The platform's own writer (screenshots, ExportImage) round-trips.
  rl::Image src = rl::GenImageColor(33, 9, rl::RED);
  for (size_t i = 0; i < src.data.size(); ++i) src.data[i] = static_cast<unsigned char>(i * 13);
  const std::string path = testing::TempDir() + "/image_test_written.png";
  ASSERT_TRUE(rl::ExportImage(src, path.c_str()));
  auto back = rl::LoadImageData(path);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->data, src.data);
}

// Where Paeth's predictions tie, the left neighbour wins over the upper-left one, and the upper
// neighbour over the upper-left one: the order the PNG format fixes, which every encoder follows.
TEST(ImageDecoder, PaethTiesGoToLeftThenAbove) {
  Png p;
  p.w = 3, p.h = 2, p.colour = 0;
  // Row 0 unfiltered (10, 11, 9); row 1 Paeth. At x = 1 (left 8, above 11, upper-left 10) left and
  // upper-left tie; at x = 2 (left 12, above 9, upper-left 11) above and upper-left tie.
  p.idat = deflate({0, 10, 11, 9, 4, 254, 4, 0});
  auto img = rl::LoadImageDataFromMemory(make(p), "probe.png");
  ASSERT_TRUE(img) << img.error().Text();
  EXPECT_EQ(img->data, (Bytes{10, 11, 9, 8, 12, 9}));
}

// Each hostile image is refused with one line naming it and the rule; none is decoded to a picture.
TEST(ImageDecoder, HostileImagesAreRefusedFromTheirHeaderOrWhenTheirDataRunsOut) {
  Bytes zeros(size_t{1} << 20);  // one MiB of zeros: a 1×1 image carrying it is a compression bomb
  Png bomb;
  bomb.w = bomb.h = 1;
  bomb.idat = deflate(zeros);
  Png deep;
  deep.depth = 16;
  deep.idat = deflate(Bytes(4 * (4 * 8 + 1)));
  Png palette;
  palette.colour = 3;
  palette.idat = deflate(Bytes(4 * 5));
  Png interlaced;
  interlaced.interlace = 1;
  Png halfRows;  // a complete stream that holds half the rows the header declares
  halfRows.idat = deflate(rows(4, 2, 4));
  Png noEnd;
  noEnd.iend = false;
  Png noChecksum;  // every row, but the stream's Adler-32 checksum cut off
  noChecksum.idat = deflate(rows(4, 4, 4));
  noChecksum.idat.resize(noChecksum.idat.size() - 4);
  Png dictionary;  // a zlib header asking for a preset dictionary (FDICT), then its id
  dictionary.idat = {0x78, 0xbb, 0, 0, 0, 1, 3, 0};
  Bytes twoHeaders = make(Png{});  // the header again after the first
  twoHeaders.insert(twoHeaders.begin() + 33, twoHeaders.begin() + 8, twoHeaders.begin() + 33);
  const Bytes whole = make(Png{});
  const Bytes cutInIdat(whole.begin(), whole.end() - 20);
  const Bytes cutInHeader(whole.begin(), whole.begin() + 20);
  Bytes badCrc = whole;
  badCrc[29] ^= 1;  // the header's CRC
  Bytes badDataCrc = whole;
  badDataCrc[whole.size() - 13] ^= 1;  // the last byte of the IDAT chunk's CRC
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  Bytes bmp = text("BM");
  bmp.resize(54);
  bmp[14] = 40, bmp[19] = 0x20, bmp[23] = 0x20;  // a 40-byte info header of 8192×8192, then nothing
  Bytes tga(18);
  tga[2] = 2, tga[13] = 0x20, tga[15] = 0x20, tga[16] = 24;  // 8192×8192 true colour, no pixels
  Bytes psd = text("8BPS");
  psd.resize(26);
  psd[5] = 1, psd[13] = 3, psd[16] = 0x20, psd[20] = 0x20, psd[23] = 8, psd[25] = 3;  // 8192², 3 channels
  const std::string notPng = "probe.png: not a PNG image; images are read as PNG only";
  struct Case {
    std::string name;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"1×1 with a 1 MiB bomb", make(bomb),
       "probe.png: the compressed image data holds more than the 1×1 pixels its header declares (5 bytes)"},
      {"HDR header claiming 8192²", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8192 +X 8192\n"), notPng},
      {"16-bit", make(deep), "probe.png: a 16-bit PNG" + kLayouts},
      {"palette", make(palette), "probe.png: a PNG with a palette" + kLayouts},
      {"interlaced", make(interlaced), "probe.png: an interlaced PNG" + kLayouts},
      {"truncated BMP", bmp, notPng},
      {"truncated TGA", tga, notPng},
      {"truncated PSD", psd, notPng},
      {"truncated PNM", text("P6\n8192 8192\n255\n"), notPng},
      {"truncated HDR", text("#?RADIANCE\n\n-Y 8192 +X 8192\n\x02\x02"), notPng},
      {"BMP of height INT_MIN",
       [&] {
         Bytes b = bmp;
         b[22] = 0, b[23] = 0, b[24] = 0, b[25] = 0x80;
         return b;
       }(),
       notPng},
      {"PNM whose width overflows", text("P6\n99999999999 1\n255\n"), notPng},
      {"PNG cut in its signature", Bytes(whole.begin(), whole.begin() + 5), notPng},
      {"PNG cut in its header", cutInHeader,
       "probe.png: the PNG file ends inside its IHDR chunk at byte 8 (truncated)"},
      {"PNG cut in its data", cutInIdat,
       "probe.png: the PNG file ends inside its IDAT chunk at byte 33 (truncated)"},
      {"PNG cut in its last CRC", Bytes(whole.begin(), whole.end() - 2),
       "probe.png: the PNG file ends inside its IEND chunk at byte " + std::to_string(whole.size() - 12) +
           " (truncated)"},
      {"PNG without IEND", make(noEnd),
       "probe.png: the PNG file ends after " + std::to_string(make(noEnd).size()) +
           " bytes, before its IEND chunk (truncated)"},
      {"PNG whose stream ends early", make(halfRows),
       "probe.png: the image data ends after 34 of the 68 bytes its header declares (truncated)"},
      {"PNG with a damaged header", badCrc, "probe.png: damaged PNG: its header fails its CRC"},
      {"PNG with damaged image data", badDataCrc, "probe.png: damaged PNG: its IDAT chunk fails its CRC"},
      {"PNG whose stream lacks its checksum", make(noChecksum),
       "probe.png: damaged PNG: its compressed data holds the 68 bytes its header declares but its zlib "
       "stream does not end (its end or checksum is missing)"},
      {"PNG with a second header", twoHeaders, "probe.png: damaged PNG: a second header (IHDR) at byte 33"},
      {"PNG whose stream asks for a preset dictionary", make(dictionary),
       "probe.png: damaged PNG: its compressed data asks for a preset dictionary, which PNG does not allow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(c.bytes), c.error);
  }
}

// Each limit of the budget exactly at (decoded) and one past it (refused, naming the limit).
TEST(ImageDecoder, EachBudgetHoldsExactlyAtItsLimitAndRefusesOnePast) {
  const std::string side = std::to_string(ImageBudget::Side);
  struct Case {
    std::string name;
    std::uint32_t w, h;
    int colour;
    std::string error;  // "" when it decodes
  } cases[] = {
      {"side at", std::uint32_t(ImageBudget::Side), 1, 0, ""},
      {"side past", std::uint32_t(ImageBudget::Side) + 1, 1, 0,
       "probe.png: the image is 8193×1 pixels; at most " + side + "×" + side + " are supported"},
      {"height past", 1, std::uint32_t(ImageBudget::Side) + 1, 0,
       "probe.png: the image is 1×8193 pixels; at most " + side + "×" + side + " are supported"},
      {"pixels at (a full square)", 2048, 2048, 6, ""},
      {"pixels at (the longest side)", std::uint32_t(ImageBudget::Side), 512, 6, ""},
      {"pixels past", 2048, 2049, 0,
       "probe.png: the image is 2048×2049 pixels (4196352); at most 4194304 pixels are decoded"},
      {"no pixels", 0, 4, 6, "probe.png: the image is 0×4 pixels: it has no pixels"},
  };
  static_assert(ImageBudget::Pixels == 2048 * 2048 && ImageBudget::Side * 512 == ImageBudget::Pixels);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Png p;
    p.w = c.w, p.h = c.h, p.colour = c.colour;
    if (c.w == 0 || c.w * std::uint64_t(c.h) > ImageBudget::Pixels || c.w > 8192 || c.h > 8192)
      p.idat = {1};  // never read: the header is refused first
    else
      p.idat = deflate(Bytes((size_t(c.w) * (c.colour == 6 ? 4 : 1) + 1) * c.h));
    auto img = rl::LoadImageDataFromMemory(make(p), "probe.png");
    EXPECT_EQ(img ? std::string() : img.error().Text(), c.error);
    if (img) {
      EXPECT_EQ(img->data.size(), size_t(c.w) * c.h * (c.colour == 6 ? 4 : 1));
    }
  }

  // The stream bound, at the largest image: exactly the declared rows decode; one byte more is refused.
  for (size_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    Png p;
    p.w = p.h = 2048;
    p.idat = deflate(Bytes((2048 * 4 + 1) * 2048 + extra));
    EXPECT_EQ(errorOf(make(p)), extra == 0
                                    ? ""
                                    : "probe.png: the compressed image data holds more than the 2048×2048 "
                                      "pixels its header declares (16779264 bytes)");
  }

  // The file bound: a valid image padded with an ancillary chunk to exactly the limit, then one byte more.
  for (std::uint64_t size : {ImageBudget::FileBytes, ImageBudget::FileBytes + 1}) {
    SCOPED_TRACE(size);
    Bytes b = make(Png{});
    const Bytes end(b.end() - 12, b.end());  // IEND
    b.resize(b.size() - 12);
    chunk(b, "zPad", Bytes(size - b.size() - 12 - 12));
    b.insert(b.end(), end.begin(), end.end());
    ASSERT_EQ(b.size(), size);
    EXPECT_EQ(errorOf(b), size == ImageBudget::FileBytes ? ""
                                                         : "probe.png: the image is 33554433 bytes; at most "
                                                           "33554432 bytes are read");
  }
}

}  // namespace
