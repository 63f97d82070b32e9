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
  bool down = false;      // key or button went down
  bool repeat = false;    // a character typed by a held key's auto-repeat
  int code = 0;           // key, button or code point
  Vector2 value{};        // pointer position, or wheel movement
  int modifiers = 0;      // key or character: the modifier keys held at it (KeyModifier bits)
  bool ownFrame = false;  // a move after a waiting button change: it starts a frame of its own
};

// What one frame reads: key presses and characters (a slow frame's typing, far above any typing
// speed, lands in the frame after it).
inline constexpr int kFramePresses = 1024;
inline constexpr int kFrameChars = MAX_FRAME_CHARS;

// The bounds on what waits. Past a bound the newest goes, never one from the middle, so what is
// kept stays in the order made:
// - Every kind: events wait while fewer than kMaxWaitingEvents wait. A typed letter is three events
//   (press, character, release), so at least 1,365 typed characters wait before any is dropped,
//   besides the kFramePresses a frame reads; a full backlog of presses is read within
//   kMaxWaitingEvents / kFramePresses frames (four; two for typed letters).
// - Mouse buttons: a button change is read where it was made, so a move after it starts a frame of
//   its own; a button press waits only while it would be read within kMaxWaitingPointerFrames
//   frames (no more such moves wait before it), so a backlog of clicks made at other places is read
//   within that many frames. Clicks made where the pointer stands need no frame of their own and
//   wait like keys.
// What is never dropped: the release of a kept press (no key or button stays down), and a move (it
// joins the move waiting last, or waits after a release, so the pointer ends where it was left).
// A wheel turn past the bound joins the turn waiting last, or goes. Consecutive moves wait as one
// (the last position) and consecutive wheel turns as one (the ticks summed): a frame takes both or
// neither, so nothing a frame shows changes.
// A dropped press's release goes with it.
inline constexpr int kMaxWaitingEvents = 4096;
inline constexpr int kMaxWaitingPointerFrames = 32;

// The presses of one mouse button taken this frame after `place` of the frame's key presses.
struct ButtonRun {
  int place = 0;
  int count = 0;
};

// Keyboard and mouse state, written by the backend's events and rolled over at every frame end.
// Every event (key press and release, typed character, button press and release, pointer move,
// wheel turn) waits in one queue in the order made, and a frame takes the longest run from its
// front that hides nothing the frame already shows; it stops at the first event that would: a
// press beyond a full press queue, a typed character beyond a full character queue, or a pointer
// move after a button changed (a click is read where it was made). What lies past that point
// waits whole, in order, for the next frame: a frame never reads an event made after one it leaves
// waiting. A frame takes any number of presses of one key, and of clicks made at one place; an
// auto-repeat character beyond a full character queue is dropped, not waited for.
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
  std::deque<InputEvent> waiting;  // events for later frames, oldest first
  int pointerFramesWaiting = 0;    // the moves among them that start a frame of their own
  bool changeWaitsLast = false;    // a button change waits with no move after it
  // Each key and button as the last kept event left it (taken or waiting): a release is kept only
  // for a key or button that is down there, so the release of a dropped press goes with it.
  std::array<char, MAX_KEYBOARD_KEYS> keyKept{};
  std::array<char, MAX_MOUSE_BUTTONS> buttonKept{};
  bool repeating = false;  // the last key event was an auto-repeat: characters now are its
  int modifiers = 0;       // the last key event's modifier keys: characters now carry them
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
