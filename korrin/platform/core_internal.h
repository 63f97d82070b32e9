// State shared by the rl core's source files (window, GL device, text). Not part of the public
// interface: only korrin/platform/*.cpp include it.
#pragma once

#include <array>
#include <deque>
#include <memory>

#include "korrin/platform/core.h"

namespace rl::detail {

// One input event from the backend, kept until a frame can take it.
struct InputEvent {
  enum class Kind : unsigned char { kKey, kChar, kButton, kMove, kWheel };
  Kind kind = Kind::kKey;
  bool down = false;  // key or button went down
  int code = 0;       // key, button or code point
  Vector2 value{};    // pointer position, or wheel movement
};

// Keyboard and mouse state, written by the backend's events and rolled over at every frame end.
// A frame sees each key press, button change and pointer position it would otherwise hide: events
// that would overwrite one of them (a second press of a key, a second change of a button, a move
// after a button changed) wait in `pending`, in arrival order, for the next frame. A frame that
// starts with events waiting takes one key press at most, so a press that came after them is not
// read together with the last of them (a menu takes one key a frame and cannot tell their order).
struct InputState {
  std::array<char, MAX_KEYBOARD_KEYS> keyCurrent{};
  std::array<char, MAX_KEYBOARD_KEYS> keyPrevious{};
  std::array<int, 16> keyQueue{};  // presses since the last frame end, in order
  int keyQueueCount = 0;
  int keyQueueRead = 0;                      // next entry GetKeyPressed returns
  std::array<unsigned int, 16> charQueue{};  // characters typed since the last frame end
  int charQueueCount = 0;
  int charQueueRead = 0;  // next entry GetCharPressed returns
  std::array<char, MAX_MOUSE_BUTTONS> buttonCurrent{};
  std::array<char, MAX_MOUSE_BUTTONS> buttonPrevious{};
  Vector2 mouse{};
  Vector2 mousePrevious{};
  Vector2 wheel{};
  bool cursorOnScreen = false;
  bool cursorHidden = false;
  bool cursorLocked = false;
  std::deque<InputEvent> pending;  // events for later frames, oldest first
  bool onePress = false;           // this frame started with events waiting
};

// The window, its frame clock and its backend.
struct WindowState {
  std::shared_ptr<Backend> backend;  // the open backend (null when closed)
  std::shared_ptr<Backend> next;     // backend for the next InitWindow (null: GLFW)
  unsigned int flags = 0;
  int logLevel = LOG_INFO;
  bool ready = false;
  bool gl = false;
  int width = 0, height = 0;              // screen units
  int renderWidth = 0, renderHeight = 0;  // framebuffer pixels, kept from the backend's events
  bool resized = false;
  bool focused = true;
  int exitKey = KEY_ESCAPE;
  double targetFrameTime = 0;        // seconds; 0 = no cap
  double previousTime = 0;           // clock at the last frame end
  double frameStart = 0;             // clock at BeginDrawing
  double frameTime = 0;              // seconds the last frame took
  std::array<double, 30> history{};  // recent frame times for GetFPS
  int historyCount = 0, historyNext = 0;
};

InputState& Input();
WindowState& Window();
// Counts one synchronous query of the windowing system (see DisplayQueries).
void CountDisplayQuery();

// The GLFW backend (defined with the window code).
std::shared_ptr<Backend> MakeGlfwBackend();

// GL device life and frame hooks (defined with the GL code). All are no-ops without GL.
void GlInit();
void GlShutdown();
void GlBeginFrame();
void GlEndFrame();
// Drops the default font's atlas (text code), before the GL device goes.
void TextShutdown();

}  // namespace rl::detail

// The immediate-mode batch (GL code), used by the shape and text code. Vertices are transformed by
// the rlPushMatrix stack; quads become two triangles with the same winding.
namespace rl::batch {
enum class Prim { kNone, kLines, kTriangles, kQuads };
void Begin(Prim p);
void End();
void SetTexture(unsigned int id);  // 0: the default white texture
void TexCoord(float u, float v);
void Colour(Color c);
void Vertex3(float x, float y, float z);
void Vertex2(float x, float y);
unsigned int DefaultTextureId();
bool GlReady();
}  // namespace rl::batch
