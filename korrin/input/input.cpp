#include "korrin/input/input.h"

namespace korrin::input {

void keys(korrin::Res<ButtonInput<Key>>* state, korrin::Res<Settings>* settings) {
  ButtonInput<Key>* s = state->Get();
  s->Clear();
  if (settings->Get()->Manual) return;
  // Release every held key that is up, visiting each once (erase keeps the walk valid).
  for (auto it = s->pressed.begin(); it != s->pressed.end();) {
    Key k = *it;
    if (rl::IsKeyDown(k)) {
      ++it;
      continue;
    }
    it = s->pressed.erase(it);
    s->justReleased.insert(k);
  }
  for (int k = rl::GetKeyPressed(); k != 0; k = rl::GetKeyPressed())
    s->PressAgain(static_cast<Key>(k), rl::GetKeyPressedModifiers());
}

void mouse(korrin::Res<ButtonInput<MouseButton>>* state, korrin::Res<Mouse>* pointer,
           korrin::Res<Settings>* settings) {
  ButtonInput<MouseButton>* s = state->Get();
  s->Clear();
  if (settings->Get()->Manual) return;
  // Every press of the frame is read, also one let go again before the frame's end (a whole click
  // in one slow frame); the held state is the button's at the frame's end.
  for (MouseButton b : mouseButtons) {
    const int presses = rl::GetMouseButtonPresses(b);
    for (int n = 0; n < presses; ++n)
      s->PressAgain(b, 0, static_cast<std::size_t>(rl::GetMouseButtonPressPlace(b, n)));
    if (rl::IsMouseButtonDown(b))
      s->Press(b);
    else
      s->Release(b);
  }
  Mouse* m = pointer->Get();
  m->Position = rl::GetMousePosition();
  m->Delta = rl::GetMouseDelta();
  m->Wheel = rl::GetMouseWheelMove();
}

void Plugin::Build(korrin::App& app) {
  app.InsertResource(NewButtonInput<Key>(), NewButtonInput<MouseButton>(), Mouse{});
  app.InitResource(Settings{});
  app.AddSystems(korrin::PreUpdate, korrin::Fn2<keys>().InSet(Sample), korrin::Fn3<mouse>().InSet(Sample));
}

}  // namespace korrin::input
