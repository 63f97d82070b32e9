// Fixed lamps as constants of the lit program, grouped by 1024 m cells so that a fragment only
// walks the lamps of the groups whose reach contains it.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "shading/shading.h"

namespace shading {

namespace {

constexpr double kCell = 1024.0;

// The generated sum of the lamps' pools at a point; G and N are the loop bounds.
constexpr const char* kWorldLamps = R"(vec3 worldLamps(vec3 pos, vec3 n) {{
  vec3 lamps = vec3(0.0);
  for (int g = 0; g < {0}; g++) {{
    vec4 lo = lampGroupMin[g];
    vec4 hi = lampGroupMax[g];
    if (any(lessThan(pos, lo.xyz)) || any(greaterThan(pos, hi.xyz))) continue;
    int start = int(lo.w);
    int count = int(hi.w);
    for (int o = 0; o < {1}; o++) {{
      if (o >= count) break;
      int i = start + o;
      vec3 to = lampPos[i].xyz - pos;
      float d = length(to);
      float range = lampPos[i].w;
      if (d >= range) continue;
      float fall = 1.0 - d / range;
      float a = fall * fall * max(dot(n, to / max(d, 0.0001)), 0.0);
      lamps += lampColor[i] * (0.45 * smoothstep(0.0, 0.12, a) + 0.55 * smoothstep(0.15, 0.5, a));
    }}
  }}
  return lamps;
}}
)";

}  // namespace

cell cellOf(rl::Vector3 at) {
  // std::round takes halves away from zero, as the cells need.
  return {static_cast<int>(std::round(static_cast<double>(at.x) / kCell)),
          static_cast<int>(std::round(static_cast<double>(at.z) / kCell))};
}

groupedLamps groupLamps(std::span<const Lamp> lamps) {
  // std::map keeps the cells ascending by x, then z; each vector keeps the input order.
  std::map<std::pair<int, int>, std::vector<Lamp>> cells;
  for (const Lamp& l : lamps) {
    if (!(l.Light.Range > 0)) continue;
    const cell c = cellOf(l.At);
    cells[{c.x, c.z}].push_back(l);
  }
  groupedLamps out;
  for (auto& [key, list] : cells) {
    lampGroup g;
    g.start = static_cast<int>(out.lamps.size());
    g.count = static_cast<int>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const float r = list[i].Light.Range;
      const rl::Vector3 lo{list[i].At.x - r, list[i].At.y - r, list[i].At.z - r};
      const rl::Vector3 hi{list[i].At.x + r, list[i].At.y + r, list[i].At.z + r};
      if (i == 0) {
        g.min = lo;
        g.max = hi;
      } else {
        g.min = {std::min(g.min.x, lo.x), std::min(g.min.y, lo.y), std::min(g.min.z, lo.z)};
        g.max = {std::max(g.max.x, hi.x), std::max(g.max.y, hi.y), std::max(g.max.z, hi.z)};
      }
    }
    out.groups.push_back(g);
    out.lamps.insert(out.lamps.end(), std::make_move_iterator(list.begin()),
                     std::make_move_iterator(list.end()));
  }
  return out;
}

std::string lampGLSL(std::span<const Lamp> lamps) {
  const groupedLamps g = groupLamps(lamps);
  if (g.lamps.empty()) return "\nvec3 worldLamps(vec3 pos, vec3 n) { return vec3(0.0); }\n";

  // {fmt} formats numbers without the C locale, so a decimal comma never reaches the GLSL.
  std::string s;
  auto out = std::back_inserter(s);
  const std::size_t n = g.lamps.size(), groups = g.groups.size();
  auto list = [&](std::size_t count, auto&& item) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) s += ",\n";
      item(i);
    }
  };
  fmt::format_to(out, "\nconst vec4 lampPos[{0}] = vec4[{0}](\n", n);
  list(n, [&](std::size_t i) {
    const Lamp& l = g.lamps[i];
    fmt::format_to(out, "vec4({:.6f}, {:.6f}, {:.6f}, {:.6f})", l.At.x, l.At.y, l.At.z, l.Light.Range);
  });
  fmt::format_to(out, "\n);\nconst vec3 lampColor[{0}] = vec3[{0}](\n", n);
  list(n, [&](std::size_t i) {
    const render::PointLight& p = g.lamps[i].Light;
    const float k = p.Intensity == 0 ? 1.0f : p.Intensity;
    fmt::format_to(out, "vec3({:.6f}, {:.6f}, {:.6f})", p.Color.r / 255.0f * k, p.Color.g / 255.0f * k,
                   p.Color.b / 255.0f * k);
  });
  fmt::format_to(out, "\n);\nconst vec4 lampGroupMin[{0}] = vec4[{0}](\n", groups);
  list(groups, [&](std::size_t i) {
    const lampGroup& gr = g.groups[i];
    fmt::format_to(out, "vec4({:.6f}, {:.6f}, {:.6f}, {:.1f})", gr.min.x, gr.min.y, gr.min.z,
                   static_cast<float>(gr.start));
  });
  fmt::format_to(out, "\n);\nconst vec4 lampGroupMax[{0}] = vec4[{0}](\n", groups);
  list(groups, [&](std::size_t i) {
    const lampGroup& gr = g.groups[i];
    fmt::format_to(out, "vec4({:.6f}, {:.6f}, {:.6f}, {:.1f})", gr.max.x, gr.max.y, gr.max.z,
                   static_cast<float>(gr.count));
  });
  s += "\n);\n";
  fmt::format_to(out, kWorldLamps, groups, n);
  return s;
}

}  // namespace shading
