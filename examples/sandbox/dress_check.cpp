// Checks a run of dress_looks.txt: the starting outfit seen from the front shows its shirt, not
// skin, across the torso; every look's screenshot differs from the one before it around the figure,
// head included; and the walk at the end carried the player forward.
//
//   character_sandbox_dress_check TRACE START_SHOT LOOK_SHOT...
//
// Prints each failed check and exits 1 when any failed.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "korrin/platform/core.h"

namespace {

int failures = 0;
void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what.c_str());
    ++failures;
  }
}

// The torso of the figure in a front shot: the middle tenth of the width, from 33% to 46% of the
// height (the camera stands 3 m out, level with the chest).
struct Box {
  int x0, x1, y0, y1;
};
Box torso(const rl::Image& im) {
  return {im.width * 45 / 100, im.width * 55 / 100, im.height * 33 / 100, im.height * 46 / 100};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: character_sandbox_dress_check TRACE START_SHOT LOOK_SHOT...\n");
    return 2;
  }
  std::vector<rl::Image> shots;
  for (int i = 2; i < argc; ++i) {
    rl::Image im = rl::LoadImage(argv[i]);
    if (im.width <= 0 || im.height <= 0) {
      std::printf("FAIL: cannot read %s\n", argv[i]);
      return 1;
    }
    shots.push_back(std::move(im));
  }
  // Skin is warm (red above blue); the T-shirt is blue. Any skin across the torso means the body
  // shows through the clothes.
  const rl::Image& start = shots[0];
  const Box b = torso(start);
  int warm = 0, all = 0;
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x) {
      const rl::Color c = rl::GetImageColor(start, x, y);
      ++all;
      if (c.r > c.b + 8) ++warm;
    }
  expect(warm * 50 < all, "skin across the starting outfit's torso: " + std::to_string(warm) + " of " +
                              std::to_string(all) + " pixels are warm");
  // Each look changes what the figure wears, from the top of the head down: a look can change only
  // what is worn on the head (glasses, a mask, the hair), and below the head such a look differs
  // from the one before it only by the breath of the idle pose.
  for (std::size_t i = 1; i < shots.size(); ++i) {
    const Box t = torso(shots[i]);
    long diff = 0;
    for (int y = shots[i].height * 15 / 100; y < shots[i].height * 80 / 100; ++y)
      for (int x = t.x0 - shots[i].width / 10; x < t.x1 + shots[i].width / 10; ++x) {
        const rl::Color a = rl::GetImageColor(shots[i - 1], x, y), c = rl::GetImageColor(shots[i], x, y);
        diff += std::abs(a.r - c.r) + std::abs(a.g - c.g) + std::abs(a.b - c.b);
      }
    expect(diff > 20000, "look shot " + std::to_string(i) + " looks like the one before it");
  }
  // The walk: forward along +Z by more than 2 m, ending grounded.
  std::ifstream in(argv[1]);
  std::string line, last, first;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (first.empty()) first = line;
    last = line;
  }
  float z0 = 0, z1 = 0;
  std::sscanf(first.c_str(), "%*d,%*f,%*f,%f", &z0);
  std::sscanf(last.c_str(), "%*d,%*f,%*f,%f", &z1);
  expect(!last.empty() && last.find(",1,") != std::string::npos, "the run ends with the player grounded");
  expect(z1 - z0 > 2, "the walk moved " + std::to_string(z1 - z0) + " m");
  if (failures == 0) std::printf("dress check: all passed\n");
  return failures == 0 ? 0 : 1;
}
