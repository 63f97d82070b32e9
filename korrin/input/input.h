// korrin/input: keyboard and mouse state, sampled once per frame in PreUpdate.
//
// Three resources every system can read: the key state `ButtonInput<Key>`, the mouse-button state
// `ButtonInput<MouseButton>` and the pointer `Mouse`. The two samplers run in the set
// "input.Sample" (keys first), so every later system of the frame sees the same snapshot. With
// `Settings.Manual` the devices are not sampled and code may drive the button states itself; the
// just-pressed and just-released sets are still emptied every frame.
//
// Resources: `ButtonInput<Key>`, `ButtonInput<MouseButton>` and `Mouse` (inserted, replacing),
// `Settings` (kept when present). Components: none.
// Sets: "input.Sample" (PreUpdate): "input.keys", "input.mouse".
// Needs: the window plugin, whose open window feeds the devices (nothing, with `Settings.Manual`).
//
// New keys enter only through the window's queue of presses (a key tapped between two frames is
// still seen); held keys are polled. Mouse buttons are pressed as often as the window counted
// them this frame, each placed among the frame's key presses, and their held state is polled.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <unordered_set>
#include <vector>

#include "korrin/korrin.h"
#include "korrin/platform/core.h"

namespace korrin::input {

// ---- Buttons ------------------------------------------------------------------------------------

// A keyboard key: raylib's key number (65 A, 263 left arrow, 292 F3).
using Key = rl::KeyboardKey;
// A mouse button: raylib's number (0 left, 1 right, 2 middle, 3 side, 4 extra, 5 forward, 6 back).
using MouseButton = rl::MouseButton;

// The set under sampling: "input.Sample".
inline const char* const Sample = "input.Sample";

// Held, just-pressed and just-released buttons of one device (resource).
template <typename T>
struct ButtonInput {
  std::unordered_set<T> pressed;       // held now
  std::unordered_set<T> justPressed;   // became held at this frame's sampling
  std::unordered_set<T> justReleased;  // stopped being held at this frame's sampling
  // The presses of this frame in the order they were made, one button as often as it was pressed:
  // a slow frame may take several, and a menu or text field acts on each in turn.
  std::vector<T> pressOrder;
  // The modifier keys (rl::KeyModifier bits) held at each press of pressOrder, as its own key event
  // reported them (0 for a press made by code): a shortcut reads its own press's modifiers.
  std::vector<int> pressModifiers;
  // How many of the frame's key presses (`ButtonInput<Key>::pressOrder`) were made before each
  // press of pressOrder (for a key, its own index): keys and clicks act in the order made.
  std::vector<std::size_t> pressPlaces;

  // b is held.
  bool Pressed(T b) const { return pressed.contains(b); }
  // b became held this frame.
  bool JustPressed(T b) const { return justPressed.contains(b); }
  // b stopped being held this frame.
  bool JustReleased(T b) const { return justReleased.contains(b); }
  // Any of the buttons is held (false for none).
  bool AnyPressed(std::initializer_list<T> bs) const {
    for (T b : bs)
      if (Pressed(b)) return true;
    return false;
  }
  // Any of the buttons became held this frame (false for none).
  bool AnyJustPressed(std::initializer_list<T> bs) const {
    for (T b : bs)
      if (JustPressed(b)) return true;
    return false;
  }
  // How often b was pressed this frame: a key that acts on a press acts once for each, as presses
  // a frame apart would (a slow frame may take several).
  int Presses(T b) const { return static_cast<int>(std::count(pressOrder.begin(), pressOrder.end(), b)); }
  // Marks b held (and just pressed) unless it already is.
  void Press(T b) {
    if (pressed.insert(b).second && justPressed.insert(b).second) {
      pressPlaces.push_back(pressOrder.size());
      pressOrder.push_back(b);
      pressModifiers.push_back(0);
    }
  }
  // A press read from a device, with the modifier keys held at it and the number of the frame's key
  // presses made before it (a key's own index when omitted): b is held and just pressed, and the
  // press joins pressOrder also when b was pressed already this frame, or let go and pressed again
  // since the last sampling.
  void PressAgain(T b, int modifiers, std::size_t place) {
    pressed.insert(b);
    justPressed.insert(b);
    pressOrder.push_back(b);
    pressModifiers.push_back(modifiers);
    pressPlaces.push_back(place);
  }
  void PressAgain(T b, int modifiers) { PressAgain(b, modifiers, pressOrder.size()); }
  // Marks b released (and just released) if it was held.
  void Release(T b) {
    if (pressed.erase(b) != 0) justReleased.insert(b);
  }
  // Takes the presses from `from` to before `until` out of this frame, for code that uses them up
  // (a text entry): later systems do not see them, and a button whose last press of the frame was
  // among them is let go until pressed again. Every other press keeps its meaning.
  void Take(std::size_t from, std::size_t until) {
    until = std::min(until, pressOrder.size());
    if (from >= until) return;
    const std::vector<T> taken(pressOrder.begin() + static_cast<std::ptrdiff_t>(from),
                               pressOrder.begin() + static_cast<std::ptrdiff_t>(until));
    auto cut = [&](auto& v) {
      if (v.size() >= until)
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(from),
                v.begin() + static_cast<std::ptrdiff_t>(until));
    };
    cut(pressOrder);
    cut(pressModifiers);
    cut(pressPlaces);
    for (T b : taken) {
      const auto later = pressOrder.begin() + static_cast<std::ptrdiff_t>(from);
      if (std::find(later, pressOrder.end(), b) == pressOrder.end()) pressed.erase(b);
      if (std::find(pressOrder.begin(), pressOrder.end(), b) == pressOrder.end()) justPressed.erase(b);
    }
  }
  // Empties the just-pressed and just-released sets and the frame's presses; held buttons stay
  // held.
  void Clear() {
    justPressed.clear();
    justReleased.clear();
    pressOrder.clear();
    pressModifiers.clear();
    pressPlaces.clear();
  }
};

// A new state with three empty sets.
template <typename T>
ButtonInput<T> NewButtonInput() {
  return ButtonInput<T>{};
}

// ---- Pointer and settings -----------------------------------------------------------------------

// The pointer (resource); all zero until the first sampling.
struct Mouse {
  rl::Vector2 Position{};  // window pixels
  rl::Vector2 Delta{};     // movement since the previous frame (pixels)
  float Wheel = 0;         // wheel movement this frame
};

// Sampling switches (resource).
struct Settings {
  bool Manual = false;  // true: devices are not sampled; code drives the states itself
};

// ---- Plugin and systems -------------------------------------------------------------------------

// Inserts the key, mouse-button and pointer resources (replacing), initialises `Settings`, and
// adds "input.keys" then "input.mouse" to PreUpdate in the set "input.Sample".
struct Plugin : korrin::Plugin {
  void Build(korrin::App& app) override;
};

// The mouse buttons sampled every frame, in order.
inline constexpr MouseButton mouseButtons[] = {
    rl::MOUSE_BUTTON_LEFT,  rl::MOUSE_BUTTON_RIGHT,   rl::MOUSE_BUTTON_MIDDLE, rl::MOUSE_BUTTON_SIDE,
    rl::MOUSE_BUTTON_EXTRA, rl::MOUSE_BUTTON_FORWARD, rl::MOUSE_BUTTON_BACK};

// The key sampler: clear; unless manual, release held keys that are up, then press every key of
// the window's press queue in order, each press with its modifiers (PressAgain).
void keys(korrin::Res<ButtonInput<Key>>* state, korrin::Res<Settings>* settings);
// The mouse sampler: clear; unless manual, press every button of `mouseButtons` as often as it
// went down this frame (PressAgain, each with its place among the key presses), then hold or release it as it
// is at the frame's end, then read the pointer position, movement and wheel.
void mouse(korrin::Res<ButtonInput<MouseButton>>* state, korrin::Res<Mouse>* pointer,
           korrin::Res<Settings>* settings);

}  // namespace korrin::input
