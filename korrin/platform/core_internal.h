// State shared by the rl core's source files (window, GL device, text). Not part of the public
// interface: only korrin/platform/*.cpp include it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "korrin/platform/core.h"

namespace rl::detail {

// One input event from the backend, kept until a frame can take it.
struct InputEvent {
  enum class Kind : unsigned char { kKey, kChar, kButton, kMove, kWheel };
  Kind kind = Kind::kKey;
  bool down = false;        // key or button went down
  bool repeat = false;      // a character typed by a held key's auto-repeat
  int code = 0;             // key, button or code point
  Vector2 value{};          // pointer position, or wheel movement
  int modifiers = 0;        // key or character: the modifier keys held at it (KeyModifier bits)
  std::uint64_t order = 0;  // arrival order, across the key and the pointer chain
};

// What one frame reads: key presses and characters (a slow frame's typing, far above any typing
// speed, lands in the frame after it).
inline constexpr int kFramePresses = 1024;
inline constexpr int kFrameChars = MAX_FRAME_CHARS;

// The bounds on what waits, one a chain.
// Keys: presses and characters wait while fewer than kMaxWaitingKeyEvents key events wait; past
// that the newest goes, never one from the middle: what arrives then (a press, the characters it
// types, and the release of a dropped press) is dropped, and typing resumes once the backlog is
// read. A typed letter is three events (press, character, release), so at least 1,365 typed
// characters wait before any is dropped, besides the kFramePresses a frame reads. Never dropped:
// a release whose press is kept (no key stays down), and a release or character while fewer wait.
// A frame reads kFramePresses presses, so a full backlog is read within
// kMaxWaitingKeyEvents / kFramePresses frames (four; two for typed letters).
inline constexpr int kMaxWaitingKeyEvents = 4096;
// Pointer: a click made at another place than where the pointer stands needs a frame of its own
// (at least two waiting events, the move there and the button change), so waiting clicks are
// bounded apart, at kMaxWaitingPointerEvents events, read within kMaxWaitingPointerEvents / 2
// frames. Moves and wheel ticks are merged, not queued (between two button changes one move, the
// last position, and one wheel turn, the ticks summed); past the bound goes the oldest whole
// click, a button's press with its release, and the moves on either side of it merge into one.
// Never dropped: the press of a button still down (no release waits behind it), and any pointer
// event while at most kMaxWaitingPointerEvents wait.
inline constexpr int kMaxWaitingPointerEvents = 64;

// The presses of one mouse button taken this frame after `place` of the frame's key presses.
struct ButtonRun {
  int place = 0;
  int count = 0;
};

// Keyboard and mouse state, written by the backend's events and rolled over at every frame end.
// A frame takes every event that hides nothing it already shows. Two chains wait apart, each in
// arrival order:
// - keys (`keysWaiting`): a press beyond a full press queue, or a typed character beyond a full
//   character queue, waits for the next frame, and every later press and character waits behind
//   it, so presses reach frames in the order made (one key as often as it was pressed) and a text
//   field applies characters and editing keys in order. A release never waits, except behind a
//   waiting press of its own key (it then comes with it). An auto-repeat character past a full
//   character queue is dropped.
// - pointer (`pointerWaiting`): a move after a button changed waits with every later button, move
//   and wheel event, so a click is read where it was made; a frame takes any number of clicks made
//   at one place.
// Each chain is bounded (above).
struct InputState {
  std::array<char, MAX_KEYBOARD_KEYS> keyCurrent{};
  std::array<char, MAX_KEYBOARD_KEYS> keyPrevious{};
  std::array<int, kFramePresses> keyQueue{};      // presses since the last frame end, in order
  std::array<int, kFramePresses> keyModifiers{};  // the modifier keys held at each press of keyQueue
  int keyQueueCount = 0;
  int keyQueueRead = 0;                               // next entry GetKeyPressed returns
  std::array<unsigned int, kFrameChars> charQueue{};  // characters typed since the last frame end
  std::array<int, kFrameChars> charPlace{};           // presses of keyQueue made before each character
  std::array<int, kFrameChars> charModifiers{};       // the modifier keys held at each character
  int charQueueCount = 0;
  int charQueueRead = 0;  // next entry GetCharPressed returns
  std::array<char, MAX_MOUSE_BUTTONS> buttonCurrent{};
  std::array<char, MAX_MOUSE_BUTTONS> buttonPrevious{};
  // Presses and releases of each button taken since the last frame end: a frame may take a
  // button's press and release, and press it again, where the pointer stands.
  std::array<int, MAX_MOUSE_BUTTONS> buttonPresses{};
  std::array<int, MAX_MOUSE_BUTTONS> buttonReleases{};
  // Where each button's presses fell among the frame's key presses, in order (a new run only where
  // a key press came between, so at most kFramePresses + 1 a button).
  std::array<std::vector<ButtonRun>, MAX_MOUSE_BUTTONS> buttonRuns{};
  Vector2 mouse{};
  Vector2 mousePrevious{};
  Vector2 wheel{};
  bool cursorOnScreen = false;
  bool cursorHidden = false;
  bool cursorLocked = false;
  std::deque<InputEvent> keysWaiting;                   // key events for later frames, oldest first
  std::deque<InputEvent> pointerWaiting;                // pointer events for later frames, oldest first
  std::array<int, MAX_KEYBOARD_KEYS> pressesWaiting{};  // waiting presses of each key
  // The last waiting event of each key is its press: a release then belongs to a kept press.
  std::array<bool, MAX_KEYBOARD_KEYS> downWaiting{};
  std::uint64_t arrivals = 0;  // events delivered so far (the next one's order)
  bool repeating = false;      // the last key event was an auto-repeat: characters now are its
  int modifiers = 0;           // the last key event's modifier keys: characters now carry them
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
