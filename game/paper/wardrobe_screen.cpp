// The wardrobe form: rows, their values, the figure's turn and the drawing.
#include "game/paper/wardrobe_screen.h"

#include <algorithm>
#include <cctype>

namespace game {

namespace {

using character::Slot;

// Yields null when the outfit's Body index is outside w.Bodies, so every caller must handle an
// outfit whose body no longer exists.
const character::BodyWardrobe* bodyOf(const character::Wardrobe& w, const character::Outfit& o) {
  if (o.Body < 0 || o.Body >= static_cast<int>(w.Bodies.size())) return nullptr;
  return &w.Bodies[static_cast<size_t>(o.Body)];
}

// Indexed by row: rows 0 to 2 are body, skin and look, and rows 3 to 11 are the garment slots in
// Slot order, matching b->Items[row - 3].
constexpr const char* rowLabels[wardrobeRows] = {"Body", "Skin", "Look",   "Face",   "Hair", "Glasses",
                                                 "Mask", "Top",  "Bottom", "Outfit", "Coat", "Shoes"};

}  // namespace

// Each row is handled on its own branch: body changes go through Rebody and looks through Wear,
// while tone and garment rows edit a copy of o.
character::Outfit cycleRow(const character::Wardrobe& w, const character::Outfit& o, int row, int step) {
  const character::BodyWardrobe* b = bodyOf(w, o);
  int bodies = static_cast<int>(w.Bodies.size());
  if (row == 0) {
    if (bodies < 2) return o;
    // Body is clamped first, so an out-of-range current index still steps from a real body rather
    // than from a bad value.
    return w.Rebody(o, wrap(std::clamp(o.Body, 0, bodies - 1) + step, bodies));
  }
  // Every row after the body needs the current body's tables; without a valid body the outfit
  // comes back unchanged.
  if (b == nullptr) return o;
  character::Outfit out = o;
  if (row == 1) {
    int n = static_cast<int>(b->Tones.size());
    if (n != 0) out.Tone = wrap(o.Tone + step, n);
    return out;
  }
  if (row == 2) {
    int n = static_cast<int>(b->Looks.size());
    if (n == 0) return o;
    int current = w.LookOf(o);
    // When the outfit matches none of the looks (LookOf is negative), a forward step picks the
    // first look and a backward step picks the last.
    int next = current >= 0 ? wrap(current + step, n) : (step > 0 ? 0 : n - 1);
    return w.Wear(o, next);
  }
  if (row < 3 || row >= wardrobeRows) return o;
  auto slot = static_cast<Slot>(row - 3);
  int n = static_cast<int>(b->Items[static_cast<size_t>(row - 3)].size());
  if (n == 0) return o;
  // Garment rows cycle over n + 1 positions, where 0 means nothing worn and position v means item
  // v - 1; any negative item counts as position 0. Example: with n = 3 and item 2 worn, the
  // position is 3.
  int worn = o.Item(slot) + 1;
  int v = wrap(std::max(worn, 0) + step, n + 1);
  if (v == 0) {
    out.Remove(slot);
  } else {
    out.Put(slot, v - 1);  // a top or bottom takes off a one-piece outfit, and the other way round
  }
  return out;
}

// The cast to unsigned char keeps toupper defined for bytes above 127; only the first byte
// changes, so a multi-byte first letter stays as it is.
std::string capitalise(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::pair<std::string, std::string> rowText(const character::Wardrobe& w, const character::Outfit& o,
                                            int row) {
  // A row outside 0..11 gets an empty label and, further down, an empty value.
  std::string label = (row >= 0 && row < wardrobeRows) ? rowLabels[row] : "";
  const character::BodyWardrobe* b = bodyOf(w, o);
  if (row == 0) return {label, b ? capitalise(b->Name) : ""};
  if (row == 1) {
    if (b && o.Tone >= 0 && o.Tone < static_cast<int>(b->Tones.size()))
      return {label, b->Tones[static_cast<size_t>(o.Tone)].Name};
    return {label, "-"};
  }
  if (row == 2) {
    // With no body, or an outfit that matches none of the looks, the value reads "Own".
    int look = b ? w.LookOf(o) : -1;
    return {label, look >= 0 ? b->Looks[static_cast<size_t>(look)].Name : "Own"};
  }
  if (row < 3 || row >= wardrobeRows) return {label, ""};
  auto slot = static_cast<Slot>(row - 3);
  int item = o.Item(slot);
  if (b && item >= 0 && item < static_cast<int>(b->Items[static_cast<size_t>(row - 3)].size()))
    return {label, b->Items[static_cast<size_t>(row - 3)][static_cast<size_t>(item)].Name};
  // An empty slot or an out-of-range item shows "Standard" for the face and "None" for every other
  // slot.
  return {label, slot == Slot::Face ? "Standard" : "None"};
}

// Focus 0..11 highlights a row; focus 12 and up highlights button focus - 12. Rows are drawn only
// as far as the shortest of l.rows, l.left and l.right.
void drawWardrobe(const painter& p, const layout& l, int focus, const character::Wardrobe& w,
                  const character::Outfit& o) {
  const float k = p.s;
  const rl::Rectangle& panel = l.panel;
  p.paper(inset(panel, -10 * k, -4 * k));
  p.formHeader({l.heading.x, l.heading.y, panel.x + panel.width - 28 * k - l.heading.x, 76 * k},
               "THE EXCHANGE  •  RAVUVIDO", "FORM W-1", "Wardrobe", 24);
  // The rule is kept at least one pixel thick so it does not vanish at small interface scales.
  float rule = std::max(1.0f, k);
  for (size_t i = 0; i < l.rows.size() && i < l.left.size() && i < l.right.size(); ++i) {
    const rl::Rectangle &r = l.rows[i], &L = l.left[i], &R = l.right[i];
    bool hot = focus == static_cast<int>(i);
    auto [label, value] = rowText(w, o, static_cast<int>(i));
    if (hot) p.fill({r.x, r.y + 0.18f * r.height, r.width, 0.64f * r.height}, highlighter);
    for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    p.textIn(label.c_str(), {r.x, r.y, L.x - r.x - 10 * k, r.height}, 11, weight::sansSemi, ledgerMuted,
             align::left);
    p.outline(L, std::max(1.0f, 1.5f * k), ledgerInk);
    p.chevron(L, -1, ledgerInk);
    p.outline(R, std::max(1.0f, 1.5f * k), ledgerInk);
    p.chevron(R, +1, ledgerInk);
    // The value is centred in the gap between the two chevron boxes, leaving 6 k on each side.
    float vx = L.x + L.width + 6 * k;
    p.textIn(value.c_str(), {vx, r.y, R.x - 6 * k - vx, r.height}, 16,
             hot ? weight::typewriterBold : weight::typewriter, ledgerInk, align::centre);
    p.fill({r.x, r.y + r.height - rule, r.width, rule}, ledgerRule);
  }
  std::span<const item> e = itemsOf(screen::wardrobeScreen);
  for (size_t i = 0; i < e.size() && i < l.buttons.size(); ++i)
    p.tickChoice(l.buttons[i], e[i].label, focus == static_cast<int>(i) + wardrobeRows);
}

// Runs only on the wardrobe screen or the title. Each frame it slerps the rotation of each Body
// whose parent is a Player toward identity by k = min(1, 8 dt). At 60 fps, k ≈ 0.133 closes about
// 13% of the remaining angle per frame; a frame of 0.125 s or longer snaps it in one step.
void faceCamera(korrin::Res<menu>* menuRes,
                korrin::Query1Where<korrin::transform::Transform, korrin::With<character::Body>>* bodies,
                korrin::Query0Where<korrin::With<character::Player>>* players, korrin::Hierarchy* family,
                korrin::Res<korrin::Time>* time) {
  const menu& m = *menuRes->Get();
  if (m.screen() != screen::wardrobeScreen && !m.onTitle()) return;
  float k = std::min(1.0f, 8 * time->Get()->DeltaSecs());
  bodies->Each([&](korrin::ecs::Entity e, korrin::transform::Transform* t) {
    auto [parent, ok] = family->Parent(e);
    if (!ok || !players->Contains(parent)) return;
    t->Rotation = rl::QuaternionSlerp(t->Rotation, rl::QuaternionIdentity(), k);
  });
}

}  // namespace game
