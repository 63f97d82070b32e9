#include "tools/harness/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "korrin/platform/core.h"
#include "korrin/platform/math.h"

namespace harness {

namespace {

// The camera's basis and the half extents of its view at distance 1, to turn pixels into rays.
struct viewRays {
  rl::Vector3 f, r, u;
  float tx, ty;

  viewRays(const rl::Image& img, const rl::Camera3D& cam) {
    f = rl::Vector3Normalize(cam.target - cam.position);
    r = rl::Vector3Normalize(rl::Vector3CrossProduct(f, cam.up));
    u = rl::Vector3CrossProduct(r, f);
    ty = std::tan(cam.fovy * 0.5f * rl::DEG2RAD);
    tx = ty * float(img.width) / float(std::max(img.height, 1));
  }

  // The view ray through the centre of pixel (x, y) of a w × h picture.
  rl::Vector3 at(int x, int y, int w, int h) const {
    const float v = 1 - 2 * (float(y) + 0.5f) / float(h);
    const float s = 2 * (float(x) + 0.5f) / float(w) - 1;
    return rl::Vector3Normalize(f + r * (s * tx) + u * (v * ty));
  }
};

}  // namespace

groundHoles groundless(const rl::Image& img, const rl::Camera3D& cam, rl::Color clear) {
  constexpr float margin = 0.034899497f;  // sin 2°
  constexpr int tolerance = 6;
  const viewRays rays(img, cam);
  long below = 0, sky = 0;
  auto near = [](unsigned char a, unsigned char b) { return std::abs(int(a) - int(b)) <= tolerance; };
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (rays.at(x, y, img.width, img.height).y > -margin) continue;
      ++below;
      const rl::Color c = rl::GetImageColor(img, x, y);
      if (near(c.r, clear.r) && near(c.g, clear.g) && near(c.b, clear.b)) ++sky;
    }
  }
  return {below, below > 0 ? double(sky) / double(below) : 0.0};
}

skyBand skyBandOf(const rl::Image& img, const rl::Camera3D& cam) {
  constexpr float margin = 0.08715574f;  // sin 5°
  const viewRays rays(img, cam);
  std::vector<float> lumas;
  double sr = 0, sg = 0, sb = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      // The HUD's plates stand in the picture's top tenth and its outer fifths: they are not sky.
      if (y < img.height / 10 || x < img.width / 5 || x >= img.width - img.width / 5) continue;
      if (rays.at(x, y, img.width, img.height).y < margin) continue;
      const rl::Color c = rl::GetImageColor(img, x, y);
      sr += c.r;
      sg += c.g;
      sb += c.b;
      lumas.push_back(0.299f * float(c.r) + 0.587f * float(c.g) + 0.114f * float(c.b));
    }
  }
  const double n = double(std::max<std::size_t>(lumas.size(), 1));
  double mean = 0, var = 0;
  for (float l : lumas) mean += l;
  mean /= n;
  for (float l : lumas) var += (l - mean) * (l - mean);
  long sparks = 0;
  for (float l : lumas)
    if (l >= mean + 40) ++sparks;
  return {lumas.size(), sr / n, sg / n, sb / n, mean, std::sqrt(var / n), sparks};
}

}  // namespace harness
