/*
 * Stores what each character wears per slot and derives from it the clothing entries and which
 * body meshes to hide. An `Outfit` keeps item index + 1 per slot, with 0 meaning empty.
 * `BodyWardrobe` maps those indices to its item lists. `Wardrobe` checks body and look indices,
 * applies and recognises looks, and carries an outfit to another body by item name.
 */
#include <algorithm>
#include <cstddef>

#include "character/wardrobe.h"

namespace character {

namespace {

bool valid(Slot s) { return static_cast<int>(s) < SlotCount; }
std::size_t at(Slot s) { return static_cast<std::size_t>(s); }

}  // namespace

std::string_view String(Slot s) {
  static constexpr std::array<std::string_view, SlotCount> names = {
      "Face", "Hair", "Glasses", "Mask", "Top", "Bottom", "Outfit", "Coat", "Shoes"};
  return valid(s) ? names[at(s)] : "?";
}

void Outfit::Put(Slot s, int item) {
  if (!valid(s)) return;
  // The stored value is the item plus one, so 0 means empty and item 0 is stored as 1.
  wear[at(s)] = item + 1;
  // A one-piece and a top or bottom exclude each other, so putting one clears the other.
  if (s == Slot::OnePiece) {
    wear[at(Slot::Top)] = 0;
    wear[at(Slot::Bottom)] = 0;
  } else if (s == Slot::Top || s == Slot::Bottom) {
    wear[at(Slot::OnePiece)] = 0;
  }
}

void Outfit::Remove(Slot s) {
  if (valid(s)) wear[at(s)] = 0;
}

// An empty slot gives -1, as does an invalid slot.
int Outfit::Item(Slot s) const { return valid(s) ? wear[at(s)] - 1 : -1; }

std::vector<wornItem> BodyWardrobe::worn(const Outfit& o) const {
  std::vector<wornItem> out;
  for (int i = 0; i < SlotCount; ++i) {
    const Slot s = static_cast<Slot>(i);
    const int item = o.Item(s);
    const auto& list = Items[at(s)];
    // An item index beyond this body's list is skipped rather than reported.
    if (item >= 0 && static_cast<std::size_t>(item) < list.size())
      out.push_back({s, list[std::size_t(item)]});
  }
  return out;
}

MeshSet BodyWardrobe::hidden(const Outfit& o) const {
  MeshSet out;
  auto hideAll = [&out](const std::vector<int>& meshes) {
    for (int m : meshes) out[m] = true;
  };
  auto hideGroup = [&hideAll](const std::map<std::string, std::vector<int>>& groups,
                              const std::string& name) {
    if (auto it = groups.find(name); it != groups.end()) hideAll(it->second);
  };
  for (const wornItem& w : worn(o)) {
    // Any top or one-piece hides the underwear group named "torso" when the body has one.
    if (w.slot == Slot::Top || w.slot == Slot::OnePiece) hideGroup(Underwear, "torso");
    if (w.slot == Slot::Face) hideAll(FaceMeshes);
    for (const std::string& name : w.item.Hides) hideGroup(Regions, name);
    for (const std::string& name : w.item.Covers) hideGroup(Underwear, name);
  }
  return out;
}

MeshSet BodyWardrobe::unlined() const {
  MeshSet covered;
  int largest = -1;
  auto cover = [&](const std::vector<int>& meshes) {
    for (int m : meshes) {
      covered[m] = true;
      largest = std::max(largest, m);
    }
  };
  cover(SkinMeshes);
  for (const auto& [name, meshes] : Underwear) cover(meshes);
  MeshSet out;
  // Collects every mesh index from 0 up to the largest skin or underwear index that is neither
  // skin nor underwear.
  for (int i = 0; i < largest; ++i) {
    if (!covered.contains(i)) out[i] = true;
  }
  return out;
}

namespace {

// Misuse of a body or look index is a caller's bug: stop with the call and the range.
void checkIndex(const char* call, const char* what, int index, std::size_t count) {
  if (index < 0 || static_cast<std::size_t>(index) >= count)
    korrin::Fatalf("character: Wardrobe.{}: {} {} is out of range ({} in the wardrobe)", call, what, index,
                   count);
}

}  // namespace

int Wardrobe::Find(int body, Slot s, std::string_view name) const {
  checkIndex("Find", "body", body, Bodies.size());
  if (!valid(s)) return -1;
  const auto& list = Bodies[std::size_t(body)].Items[at(s)];
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The first item with the name wins.
    if (list[i].Name == name) return static_cast<int>(i);
  }
  return -1;
}

Outfit Wardrobe::Wear(Outfit o, int look) const {
  checkIndex("Wear", "body", o.Body, Bodies.size());
  const auto& looks = Bodies[std::size_t(o.Body)].Looks;
  checkIndex("Wear", "look", look, looks.size());
  const Look& l = looks[std::size_t(look)];
  // All removals come before the puts. A look that sets a one-piece and removes a top therefore
  // ends with the one-piece, whatever the slot order.
  for (int i = 0; i < SlotCount; ++i) {
    if (l.wear[std::size_t(i)] < 0) o.Remove(static_cast<Slot>(i));
  }
  for (int i = 0; i < SlotCount; ++i) {
    // A look value is item + 1, like `Outfit::wear`.
    if (l.wear[std::size_t(i)] > 0) o.Put(static_cast<Slot>(i), l.wear[std::size_t(i)] - 1);
  }
  return o;
}

Outfit Wardrobe::Rebody(const Outfit& o, int body) const {
  checkIndex("Rebody", "body", body, Bodies.size());
  const BodyWardrobe& to = Bodies[std::size_t(body)];
  Outfit out;
  out.Body = body;
  // The tone is capped at the new body's last tone, or at 0 when it has none.
  out.Tone = std::min(o.Tone, std::max(static_cast<int>(to.Tones.size()) - 1, 0));
  // An outfit whose own body index is wrong has nothing that can be carried over.
  if (o.Body < 0 || static_cast<std::size_t>(o.Body) >= Bodies.size()) return out;
  const BodyWardrobe& from = Bodies[std::size_t(o.Body)];
  for (int i = 0; i < SlotCount; ++i) {
    const Slot s = static_cast<Slot>(i);
    const int item = o.Item(s);
    if (item < 0 || static_cast<std::size_t>(item) >= from.Items[at(s)].size()) continue;
    // Items are matched by name; an item the new body lacks leaves its slot empty.
    const int found = Find(body, s, from.Items[at(s)][std::size_t(item)].Name);
    if (found >= 0) out.wear[at(s)] = found + 1;
  }
  return out;
}

int Wardrobe::LookOf(const Outfit& o) const {
  checkIndex("LookOf", "body", o.Body, Bodies.size());
  const auto& looks = Bodies[std::size_t(o.Body)].Looks;
  for (std::size_t l = 0; l < looks.size(); ++l) {
    bool match = true;
    for (std::size_t i = 0; i < std::size_t(SlotCount) && match; ++i) {
      const int want = looks[l].wear[i];
      // Look value 0 accepts any slot, a negative value needs the slot empty, and a positive one
      // needs that exact stored item.
      match = want == 0 || (want < 0 && o.wear[i] == 0) || (want > 0 && o.wear[i] == want);
    }
    // The first matching look is returned.
    if (match) return static_cast<int>(l);
  }
  return -1;
}

}  // namespace character
