// The sandbox's trace file as the checkers read it: one row per frame.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace sandbox {

// One frame of the trace, filled by readTrace from the columns frame, x, y, z, vx, vy, vz, anim,
// grounded, hint and an optional posed.
struct Row {
  int frame = 0;
  float x = 0, y = 0, z = 0, vx = 0, vy = 0, vz = 0;
  std::string anim, hint;
  bool grounded = false;
  bool posed = false;  // the body showed a rig's custom pose
  // Horizontal speed only; vy is left out, so vx 3, vz 4 gives 5.
  float speed() const { return std::sqrt(vx * vx + vz * vz); }
};

// A doubled quote inside quotes yields one quote, and commas inside quotes stay in the field:
// a,"b,""c" gives a and b,"c. An empty line gives one empty field.
inline std::vector<std::string> splitCsv(const std::string& line) {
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

inline std::vector<Row> readTrace(const char* path) {
  std::ifstream in(path);
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const auto f = splitCsv(line);
    // Lines with fewer than ten fields are skipped. A file that fails to open yields no rows.
    if (f.size() < 10) continue;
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
    // The eleventh column may be absent; the row then counts as not posed.
    r.posed = f.size() > 10 && f[10] == "1";
    rows.push_back(r);
  }
  return rows;
}

}  // namespace sandbox
