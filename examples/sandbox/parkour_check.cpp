// Checks a run of parkour.txt: the states show wall kicks, a vault, a mantle, a ladder entry, the
// climb and the exit in that order; the vault and mantle leave the capsule on the far side and on top;
// the climb ends with the feet on the 3 m platform, grounded and idle; both screenshots load at the
// run's size and show more than the sky and the grass around the screen's centre.
//
//   character_sandbox_parkour_check TRACE VAULT_SHOT LADDER_SHOT
//
// Prints each failed check and exits 1 when any failed.
#include <cstdio>
#include <string>
#include <vector>

#include "examples/sandbox/trace.h"
#include "korrin/platform/core.h"

namespace {

using sandbox::Row;

int failures = 0;
void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what.c_str());
    ++failures;
  }
}

// The first row at or after `from` whose state is `anim`; null when there is none.
const Row* first(const std::vector<Row>& rows, std::size_t& from, const std::string& anim) {
  for (; from < rows.size(); ++from)
    if (rows[from].anim == anim) return &rows[from];
  return nullptr;
}

// The last row of the run of `anim` that starts at `from`.
const Row& lastOf(const std::vector<Row>& rows, std::size_t& from, const std::string& anim) {
  while (from + 1 < rows.size() && rows[from + 1].anim == anim) ++from;
  return rows[from];
}

// The share of pixels in the screen's middle third whose colour is far from the mean of that region.
void checkShot(const char* path) {
  rl::Image a = rl::LoadImage(path);
  expect(rl::IsImageValid(a), std::string("the screenshot loads: ") + path);
  if (!rl::IsImageValid(a)) return;
  expect(a.width == 640 && a.height == 360, std::string("the screenshot is 640x360: ") + path);
  const int channels = static_cast<int>(a.data.size() / (static_cast<std::size_t>(a.width) * a.height));
  const int x0 = a.width / 3, x1 = 2 * a.width / 3, y0 = a.height / 4, y1 = 3 * a.height / 4;
  double mean[3] = {0, 0, 0};
  const double n = double(x1 - x0) * double(y1 - y0);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c)
        mean[c] += a.data[(static_cast<std::size_t>(y) * a.width + x) * channels + c] / n;
  int far = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      double d = 0;
      for (int c = 0; c < 3; ++c)
        d += std::abs(a.data[(static_cast<std::size_t>(y) * a.width + x) * channels + c] - mean[c]);
      far += d > 60;
    }
  std::printf("%s: %.1f %% of the centre differs from its mean\n", path, 100 * far / n);
  expect(far / n > 0.1, std::string("the screenshot's centre shows the scene, not one colour: ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: character_sandbox_parkour_check TRACE VAULT_SHOT LADDER_SHOT\n");
    return 2;
  }
  const std::vector<Row> rows = sandbox::readTrace(argv[1]);
  expect(rows.size() >= 800, "the trace has a row per frame");
  if (rows.size() < 800) return 1;

  std::string seen;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i].anim != rows[i - 1].anim) seen += rows[i].anim + " > ";
  std::printf("states: %s\n", seen.c_str());

  std::size_t at = 0;
  int kicks = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    // Gravity only lowers the vertical speed in the air: a rise of more than 1 m/s to an upward
    // speed above 2.5 m/s is a kick.
    kicks += i > 0 && !rows[i - 1].grounded && !rows[i].grounded && rows[i].vy > 2.5f &&
             rows[i].vy > rows[i - 1].vy + 1;
  std::printf("wall kicks: %d\n", kicks);
  expect(first(rows, at, "wall kick") != nullptr, "a wall kick");
  expect(kicks >= 2, "two kicks off the corridor's two walls");

  const Row* vault = first(rows, at, "vault");
  expect(vault != nullptr, "then a vault");
  if (vault == nullptr) return 1;
  const Row& vaulted = lastOf(rows, at, "vault");
  std::printf("vault: frames %d to %d, z %.2f to %.2f\n", vault->frame, vaulted.frame, vault->z, vaulted.z);
  expect(vault->z < 13 && vaulted.z > 13.5f + 0.3f,
         "the vault carries the capsule over the box (z 13 to 13.5)");

  const Row* mantle = first(rows, at, "mantle");
  expect(mantle != nullptr, "then a mantle");
  if (mantle == nullptr) return 1;
  const Row& mantled = lastOf(rows, at, "mantle");
  std::printf("mantle: frames %d to %d, feet %.2f to %.2f m\n", mantle->frame, mantled.frame,
              mantle->y - 0.9f, mantled.y - 0.9f);
  expect(mantled.y - 0.9f > 0.9f && mantled.z > 18, "the mantle ends on top of the 0.9 m block");

  const Row* entry = first(rows, at, "ladder entry");
  expect(entry != nullptr, "then a ladder entry");
  if (entry == nullptr) return 1;
  const Row* climb = first(rows, at, "ladder climb");
  expect(climb != nullptr, "then climbing");
  if (climb == nullptr) return 1;
  expect(climb->hint == "W/S climb · Space jump off" || rows[at + 1].hint == "W/S climb · Space jump off",
         "the climbing hint");
  const Row& climbed = lastOf(rows, at, "ladder climb");
  const Row* exit = first(rows, at, "ladder exit");
  expect(exit != nullptr, "then the ladder exit");
  if (exit == nullptr) return 1;
  const Row& out = lastOf(rows, at, "ladder exit");
  std::printf("ladder: entry at frame %d, climb %d to %d (feet %.2f to %.2f m), exit %d to %d\n",
              entry->frame, climb->frame, climbed.frame, climb->y - 0.9f, climbed.y - 0.9f, exit->frame,
              out.frame);
  expect(out.frame - exit->frame + 1 >= 178 && out.frame - exit->frame + 1 <= 182, "the top exit takes 3 s");

  const Row& last = rows.back();
  std::printf("final: feet at %.3f m, z %.2f, %s, %s\n", last.y - 0.9f, last.z, last.anim.c_str(),
              last.grounded ? "grounded" : "airborne");
  expect(std::abs(last.y - 0.9f - 3) < 0.06f && last.z > 25 && last.z < 29,
         "the run ends on the 3 m platform");
  expect(last.grounded && last.anim == "idle", "the run ends grounded and idle");

  checkShot(argv[2]);
  checkShot(argv[3]);
  if (failures == 0) std::printf("parkour check: all good\n");
  return failures == 0 ? 0 : 1;
}
