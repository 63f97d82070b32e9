// Checks a run of walk_run_jump.txt: the trace's speed plateaus (walking 1.6 m/s, running 4.6 m/s),
// the state sequence walk → run → running jump → a grounded landing state, sitting down and getting
// up, a grounded idle end; and that the mid-stride screenshot differs from the empty scene's around
// the screen's centre, where the figure stands.
//
//   character_sandbox_check TRACE SHOT EMPTY_SHOT
//
// Prints each failed check and exits 1 when any failed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korrin/platform/core.h"

namespace {

struct Row {
  int frame = 0;
  float x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
  std::string anim, hint;
  bool grounded = false;
  float speed() const { return std::sqrt(vx * vx + vz * vz); }
};

int failures = 0;
void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what.c_str());
    ++failures;
  }
}

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::vector<Row> readTrace(const char* path) {
  std::ifstream in(path);
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const auto f = splitCsv(line);
    if (f.size() != 10) continue;
    Row r;
    r.frame = std::atoi(f[0].c_str());
    r.x = std::strtof(f[1].c_str(), nullptr);
    r.y = std::strtof(f[2].c_str(), nullptr);
    r.z = std::strtof(f[3].c_str(), nullptr);
    r.vx = std::strtof(f[4].c_str(), nullptr);
    r.vy = std::strtof(f[5].c_str(), nullptr);
    r.vz = std::strtof(f[6].c_str(), nullptr);
    r.anim = f[7];
    r.grounded = f[8] == "1";
    r.hint = f[9];
    rows.push_back(r);
  }
  return rows;
}

// Every row of frames [from, to] runs at `speed` ± `tol` in state `anim`.
void plateau(const std::vector<Row>& rows, int from, int to, float speed, float tol,
             const std::string& anim) {
  for (const Row& r : rows) {
    if (r.frame < from || r.frame > to) continue;
    std::ostringstream what;
    what << "frame " << r.frame << ": " << r.speed() << " m/s in " << r.anim << ", want " << speed << " in "
         << anim;
    expect(std::abs(r.speed() - speed) <= tol && r.anim == anim && r.grounded, what.str());
  }
}

// The states in order with repeats collapsed, each with whether it began grounded.
std::vector<std::pair<std::string, bool>> sequence(const std::vector<Row>& rows) {
  std::vector<std::pair<std::string, bool>> out;
  for (const Row& r : rows)
    if (out.empty() || out.back().first != r.anim) out.emplace_back(r.anim, r.grounded);
  return out;
}

void checkShots(const char* shot, const char* empty) {
  rl::Image a = rl::LoadImage(shot), b = rl::LoadImage(empty);
  expect(rl::IsImageValid(a) && rl::IsImageValid(b), "both screenshots load");
  if (!rl::IsImageValid(a) || !rl::IsImageValid(b)) return;
  expect(a.width == b.width && a.height == b.height && a.data.size() == b.data.size(),
         "screenshots of one size");
  if (a.data.size() != b.data.size()) return;
  const int channels = static_cast<int>(a.data.size() / (static_cast<std::size_t>(a.width) * a.height));
  // The figure stands about the centre: count differing pixels in the middle third of the width and
  // the middle 80 % of the height, and find their bounding box.
  const int x0 = a.width / 3, x1 = 2 * a.width / 3, y0 = a.height / 10, y1 = 9 * a.height / 10;
  int differ = 0, minX = a.width, maxX = -1, minY = a.height, maxY = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * channels;
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(int(a.data[i + c]) - int(b.data[i + c]));
      if (d > 40) {
        ++differ;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
        maxY = std::max(maxY, y);
      }
    }
  const double share = double(differ) / double((x1 - x0) * (y1 - y0));
  std::printf("figure: %d pixels differ (%.1f %% of the centre), box %dx%d\n", differ, 100 * share,
              maxX - minX + 1, maxY - minY + 1);
  expect(share > 0.02, "the figure covers more than 2 % of the screen's centre");
  expect(maxY - minY + 1 > a.height / 5, "the figure is taller than a fifth of the screen");
  expect(maxX - minX + 1 < (x1 - x0), "the figure is narrower than the centre region (not the whole scene)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: character_sandbox_check TRACE SHOT EMPTY_SHOT\n");
    return 2;
  }
  const std::vector<Row> rows = readTrace(argv[1]);
  expect(rows.size() >= 600, "the trace has a row per frame");
  if (rows.size() < 600) return 1;

  plateau(rows, 90, 149, 1.6f, 0.05f, "walk");  // walking, after about a second of easing
  plateau(rows, 240, 299, 4.6f, 0.1f, "run");   // running
  plateau(rows, 380, 419, 4.6f, 0.1f, "run");   // running again after the landing

  const auto seq = sequence(rows);
  std::string seen;
  for (auto& [anim, grounded] : seq) seen += anim + (grounded ? "" : "(air)") + " > ";
  std::printf("states: %s\n", seen.c_str());
  std::size_t at = 0;
  auto find = [&](const std::string& anim, bool mustBeGrounded) {
    for (; at < seq.size(); ++at)
      if (seq[at].first == anim && (!mustBeGrounded || seq[at].second)) return true;
    return false;
  };
  expect(find("walk", true), "walk");
  expect(find("run", true), "then run");
  expect(find("running jump", false), "then a running jump");
  expect(at + 1 < seq.size() && (seq[at + 1].first == "run" || seq[at + 1].first == "walk") &&
             seq[at + 1].second,
         "then a grounded landing into run or walk");
  expect(find("sit down", false), "then sitting down");
  expect(find("idle", false), "then idle after getting up");

  const Row& last = rows.back();
  expect(last.grounded && last.anim == "idle", "the run ends grounded and idle");
  bool airborne = false;
  for (const Row& r : rows) airborne = airborne || r.y > 0.9f + 0.5f;
  expect(airborne, "the jump lifts the capsule more than 0.5 m");

  checkShots(argv[2], argv[3]);
  if (failures == 0) std::printf("sandbox check: all good\n");
  return failures == 0 ? 0 : 1;
}
