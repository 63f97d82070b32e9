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
  bool down = false;    // key or button went down
  bool repeat = false;  // a character typed by a held key's auto-repeat
  int code = 0;         // key, button or code point
  Vector2 value{};      // pointer position, or wheel movement
  int modifiers = 0;    // key or character: the modifier keys held at it (KeyModifier bits)
};

// The bound on what waits: at most kMaxWaitingEvents events. Past it goes only what a player does
// not count, one event at a time: the oldest auto-repeat character first; pointer moves and wheel
// ticks are merged, not queued (between two button changes one move, the last position, and one
// wheel turn, the ticks summed); then the oldest whole tap, a key press with the characters it
// typed and its release or a click's press with its release; then, with only presses of held keys
// and their characters left, the oldest typed character. Never dropped: the press of a key or
// button still down (no release waits behind it), a release whose press was read, and any press or
// character while at most kMaxWaitingEvents wait.
// Nothing else drops: what waits is read within kMaxWaitingFrames frames, which follows from the
// event bound. A frame reads 16 key presses, so waiting keys take at most kMaxWaitingEvents / 16
// frames; it reads every click made where the pointer stands, and a frame of its own is needed
// only by a button change made at another place, at least two waiting events (the move there, then
// the change), so waiting clicks take at most kMaxWaitingEvents / 2 frames. A slow frame's clicks
// at many places are so read one place a frame, each where it was made, none dropped.
inline constexpr int kMaxWaitingEvents = 64;
inline constexpr int kMaxWaitingFrames = kMaxWaitingEvents / 2;

// Keyboard and mouse state, written by the backend's events and rolled over at every frame end.
// A frame takes every event that hides nothing it already shows. Two chains wait apart, each in
// arrival order, in `pending`:
// - keys: a press beyond a full press queue waits for the next frame, and every later press waits
//   behind it, so presses reach frames in the order made (one key as often as it was pressed); a
//   character typed after a waiting press waits behind it (a text field applies them in order).
//   A release never waits, except behind a waiting press of its own key (it then comes with it).
//   A character never makes anything wait: past a full character queue it is dropped.
// - pointer: a move after a button changed waits with every later button, move and wheel event,
//   so a click is read where it was made; a frame takes any number of clicks made at one place.
// Bounded by kMaxWaitingEvents, and so read within kMaxWaitingFrames (above).
struct InputState {
  std::array<char, MAX_KEYBOARD_KEYS> keyCurrent{};
  std::array<char, MAX_KEYBOARD_KEYS> keyPrevious{};
  std::array<int, 16> keyQueue{};      // presses since the last frame end, in order
  std::array<int, 16> keyModifiers{};  // the modifier keys held at each press of keyQueue
  int keyQueueCount = 0;
  int keyQueueRead = 0;                       // next entry GetKeyPressed returns
  std::array<unsigned int, 256> charQueue{};  // characters typed since the last frame end
  std::array<int, 256> charPlace{};           // presses of keyQueue made before each character
  std::array<int, 256> charModifiers{};       // the modifier keys held at each character
  int charQueueCount = 0;
  int charQueueRead = 0;  // next entry GetCharPressed returns
  std::array<char, MAX_MOUSE_BUTTONS> buttonCurrent{};
  std::array<char, MAX_MOUSE_BUTTONS> buttonPrevious{};
  // Presses and releases of each button taken since the last frame end: a frame may take a
  // button's press and release, and press it again, where the pointer stands.
  std::array<int, MAX_MOUSE_BUTTONS> buttonPresses{};
  std::array<int, MAX_MOUSE_BUTTONS> buttonReleases{};
  Vector2 mouse{};
  Vector2 mousePrevious{};
  Vector2 wheel{};
  bool cursorOnScreen = false;
  bool cursorHidden = false;
  bool cursorLocked = false;
  std::deque<InputEvent> pending;  // events for later frames, oldest first
  bool repeating = false;          // the last key event was an auto-repeat: characters now are its
  int modifiers = 0;               // the last key event's modifier keys: characters now carry them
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
