// Window, input and frame timing of the rl layer, and the GLFW backend.
#include <epoxy/gl.h>
// GLFW after epoxy, which provides the GL declarations.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "korrin/platform/core_internal.h"

namespace rl {

namespace detail {

// Function-local static, so the backend callbacks, the event queue and the query functions below
// all share one InputState, built on first use. InitWindow overwrites it with a fresh one.
InputState& Input() {
  static InputState s;
  return s;
}

// One WindowState for the process. It outlives CloseWindow, and InitWindow sets its fields again
// on the next open.
WindowState& Window() {
  static WindowState s;
  return s;
}

namespace {
// Counts size, cursor, hover and focus queries made to the backend. Relaxed order is enough
// because only the running total is read, by DisplayQueries.
std::atomic<std::uint64_t> displayQueries{0};
}

// Every query method of both backends calls this first, so headless queries are counted like GLFW
// ones.
void CountDisplayQuery() { displayQueries.fetch_add(1, std::memory_order_relaxed); }

}  // namespace detail

using detail::Input;
using detail::Window;

// ---- Events ----------------------------------------------------------------------------------------

namespace {

using detail::InputEvent;
using Kind = InputEvent::Kind;

// True once any button has a press or release counted this frame. Apply uses it to refuse a
// pointer move after such a change. EndDrawing zeroes both arrays, which makes it false again.
bool ButtonChanged(const detail::InputState& in) {
  for (int b = 0; b < MAX_MOUSE_BUTTONS; ++b)
    if (in.buttonPresses[b] != 0 || in.buttonReleases[b] != 0) return true;
  return false;
}

// Applies e to this frame's state, or returns false when e would hide something this frame already
// shows: a press beyond a full queue, a typed character beyond a full queue, or a pointer move
// after a button changed (the change is read where it was made, so every button change a frame
// takes was made where the pointer stands). An auto-repeat character beyond a full queue is dropped.
bool Apply(const InputEvent& e) {
  auto& in = Input();
  switch (e.kind) {
    case Kind::kKey: {
      // A release always applies. Clearing keyCurrent hides nothing, and releases are not held to
      // the press cap.
      if (!e.down) {
        in.keyCurrent[e.code] = 0;
        return true;
      }
      // With kFramePresses presses already taken this frame, the press is refused before any state
      // changes. Deliver then lets it wait for a later frame, if MayWait allows.
      if (in.keyQueueCount == detail::kFramePresses) return false;
      in.keyCurrent[e.code] = 1;
      // The modifiers sit at the same index as the key, so GetKeyPressedModifiers right after
      // GetKeyPressed reads the matching pair.
      in.keyModifiers[in.keyQueueCount] = e.modifiers;
      in.keyQueue[in.keyQueueCount++] = e.code;
      auto& w = Window();
      // The close flag is raised when a frame takes the exit key's press. A press still waiting in
      // the queue does not raise it yet.
      if (e.code == w.exitKey && w.backend) w.backend->SetCloseRequested(true);
      return true;
    }
    case Kind::kChar:
      // At a full queue a repeat character reports true, so it is counted as taken and dropped. A
      // typed one reports false and waits.
      if (in.charQueueCount == detail::kFrameChars) return e.repeat;
      // Records how many key presses this frame came before the character. For example, a press of
      // A followed by the character 'a' gives place 1; GetCharPressedPlace returns it.
      in.charPlace[in.charQueueCount] = in.keyQueueCount;
      in.charModifiers[in.charQueueCount] = e.modifiers;
      in.charQueue[in.charQueueCount++] = static_cast<unsigned int>(e.code);
      return true;
    case Kind::kButton: {
      const char now = e.down ? 1 : 0;
      // Because this returns before counting, a repeated press of a button already down adds
      // nothing.
      if (in.buttonCurrent[e.code] == now) return true;  // no change: nothing to show
      in.buttonCurrent[e.code] = now;
      // The ternary picks the presses or releases array. Counts are per frame, so two clicks taken
      // in one frame give presses == 2.
      ++(e.down ? in.buttonPresses : in.buttonReleases)[e.code];
      if (e.down) {
        auto& runs = in.buttonRuns[e.code];
        // Presses with no key press between them share one run. For example, press, press, key,
        // press gives runs {place 0, count 2} and {place 1, count 1}.
        if (runs.empty() || runs.back().place != in.keyQueueCount) runs.push_back({in.keyQueueCount, 0});
        ++runs.back().count;
      }
      return true;
    }
    case Kind::kMove:
      if (e.value.x == in.mouse.x && e.value.y == in.mouse.y) return true;  // nothing to show
      // After a button change the move waits, so the change is read at the old pointer position.
      if (ButtonChanged(in)) return false;
      in.mouse = e.value;
      return true;
    case Kind::kWheel:
      // Wheel turns add up over the frame and are never refused.
      in.wheel.x += e.value.x;
      in.wheel.y += e.value.y;
      return true;
  }
  return true;
}

// Whether e may join the waiting events (core_internal.h): past a bound the newest goes, except a
// release of a kept press and a move.
bool MayWait(const InputEvent& e) {
  const auto& in = Input();
  // Full means at or past kMaxWaitingEvents. Below that bound, presses, characters and wheel turns
  // may all wait.
  const bool full = static_cast<int>(in.waiting.size()) >= detail::kMaxWaitingEvents;
  switch (e.kind) {
    case Kind::kKey:
    case Kind::kButton:
      // Any release that reaches here has its press kept, because Deliver returns early otherwise.
      // Letting every such release wait means a kept press is never left down for good.
      if (!e.down) return true;
      // A button press is refused once the waiting moves need more than kMaxWaitingPointerFrames
      // frames of their own. This bounds how far pointer replay can lag.
      if (e.kind == Kind::kButton && in.pointerFramesWaiting > detail::kMaxWaitingPointerFrames) return false;
      return !full;
    case Kind::kChar:
      return !full;
    case Kind::kMove:
      // Moves may always wait. Wait either merges a move into the one waiting last, or counts it
      // as a new pointer frame.
      return true;
    case Kind::kWheel:
      // Past the bound, a turn still waits when a turn waits last, because Wait adds it there
      // instead of growing the queue.
      return !full || in.waiting.back().kind == Kind::kWheel;
  }
  return false;
}

// Puts e behind the waiting events: a move joins a move waiting last, a wheel turn a turn waiting
// last (a frame takes both or neither).
void Wait(InputEvent e) {
  auto& in = Input();
  auto& waiting = in.waiting;
  // Merging only happens with the very last waiting event, so the order relative to other kinds is
  // kept.
  const bool joins = !waiting.empty() && waiting.back().kind == e.kind;
  switch (e.kind) {
    case Kind::kMove:
      if (joins) {
        // Only the newest position matters, so it replaces the waiting one.
        waiting.back().value = e.value;
        return;
      }
      // With nothing waiting, a move waits because a button changed in this frame.
      e.ownFrame = waiting.empty() || in.changeWaitsLast;
      // An own-frame move is counted in pointerFramesWaiting, and DeliverPending takes it off
      // again when a frame applies it.
      if (e.ownFrame) ++in.pointerFramesWaiting;
      // Cleared so that only a move right after a waiting button change needs a frame of its own.
      in.changeWaitsLast = false;
      break;
    case Kind::kWheel:
      if (joins) {
        waiting.back().value.x += e.value.x;
        waiting.back().value.y += e.value.y;
        return;
      }
      break;
    case Kind::kButton:
      // Marks that a button change now waits last, so the next move to wait needs its own frame.
      in.changeWaitsLast = true;
      break;
    default:
      break;
  }
  waiting.push_back(e);
}

// Takes an event now when nothing waits and it hides nothing; else puts it behind the waiting
// events, or drops it past a bound. A release of a key or button that is up where the kept events
// leave it (its press was dropped) goes.
void Deliver(const InputEvent& e) {
  auto& in = Input();
  // Points at the key's or button's state as left by every event taken or waiting so far.
  // Characters, moves and wheel turns have none.
  char* kept = e.kind == Kind::kKey      ? &in.keyKept[e.code]
               : e.kind == Kind::kButton ? &in.buttonKept[e.code]
                                         : nullptr;
  // A release of something up, or a button pressed that is down, changes nothing.
  if (kept != nullptr && (e.down ? e.kind == Kind::kButton && *kept != 0 : *kept == 0)) return;
  // While anything waits, e goes behind it even if it could apply now, which keeps arrival order.
  // A refusal from Apply also sends it to wait.
  if (!in.waiting.empty() || !Apply(e)) {
    if (!MayWait(e)) return;
    Wait(e);
  }
  // Updated only for an event that was applied or queued; a dropped one has already returned.
  if (kept != nullptr) *kept = e.down ? 1 : 0;
}

// Hands the waiting events to the new frame: the longest run from the front that hides nothing.
// What lies past it waits whole.
void DeliverPending() {
  auto& in = Input();
  auto& waiting = in.waiting;
  // A refused event changes no state and stays at the front, so all later events wait too. A
  // repeat character at a full queue counts as taken and is dropped.
  while (!waiting.empty() && Apply(waiting.front())) {
    // This undoes the count Wait added for the move.
    if (waiting.front().ownFrame) --in.pointerFramesWaiting;
    waiting.pop_front();
  }
  // With the queue empty, no button change waits last any more.
  if (waiting.empty()) in.changeWaitsLast = false;
}

}  // namespace

void BackendKey(int key, bool down, int modifiers) {
  // Key codes at or below 0, or past the key table, are ignored.
  if (key <= 0 || key >= MAX_KEYBOARD_KEYS) return;
  // A real press or release ends a repeat, so the characters that follow count as typed, not
  // repeated.
  Input().repeating = false;
  Input().modifiers = modifiers;
  Deliver({Kind::kKey, down, false, key, {}, modifiers});
}

// A repeat queues no key press. It only marks the following characters as repeats and updates the
// modifiers they carry.
void BackendKeyRepeat(int key, int modifiers) {
  if (key <= 0 || key >= MAX_KEYBOARD_KEYS) return;
  Input().repeating = true;
  Input().modifiers = modifiers;
}

void BackendChar(unsigned int codepoint) {
  auto& in = Input();
  // The character carries the modifiers of the latest key event.
  Deliver({Kind::kChar, false, in.repeating, static_cast<int>(codepoint), {}, in.modifiers});
}

void BackendMouseButton(int button, bool down) {
  if (button < 0 || button >= MAX_MOUSE_BUTTONS) return;
  Deliver({Kind::kButton, down, false, button, {}});
}

void BackendMouseMove(Vector2 position) { Deliver({Kind::kMove, false, false, 0, position}); }

void BackendWheel(Vector2 delta) { Deliver({Kind::kWheel, false, false, 0, delta}); }

void BackendResize(int width, int height) {
  auto& w = Window();
  // An unchanged size raises no resize flag. EndDrawing clears the flag each frame.
  if (width == w.width && height == w.height) return;
  w.width = width;
  w.height = height;
  w.resized = true;
}

void BackendFramebufferResize(int width, int height) {
  auto& w = Window();
  // Kept apart from the window size. GLFW gives the framebuffer in pixels and the window in screen
  // coordinates, and the two can differ.
  w.renderWidth = width;
  w.renderHeight = height;
}

void BackendFocus(bool focused) { Window().focused = focused; }

void BackendCursorEnter(bool entered) { Input().cursorOnScreen = entered; }

// ---- Headless backend ---------------------------------------------------------------------------

korrin::Status HeadlessBackend::Open(int w, int h, const std::string& t, unsigned int f) {
  // Only records the request. It opens no display or GL context and always succeeds.
  opened = true;
  width = w;
  height = h;
  title = t;
  flags = f;
  return {};
}

void HeadlessBackend::Close() { opened = false; }

void HeadlessBackend::WindowSize(int* w, int* h) {
  detail::CountDisplayQuery();
  *w = width;
  *h = height;
}

void HeadlessBackend::FramebufferSize(int* w, int* h) {
  detail::CountDisplayQuery();
  *w = width;
  *h = height;
}

// Moving the pointer here delivers a move event, just as a real move would.
void HeadlessBackend::SetCursorPosition(Vector2 position) { BackendMouseMove(position); }
namespace {
// Maps each left or right modifier key to its KEY_MOD bit. Every other key maps to 0.
int ModifierOf(int key) {
  switch (key) {
    case KEY_LEFT_SHIFT:
    case KEY_RIGHT_SHIFT:
      return KEY_MOD_SHIFT;
    case KEY_LEFT_CONTROL:
    case KEY_RIGHT_CONTROL:
      return KEY_MOD_CONTROL;
    case KEY_LEFT_ALT:
    case KEY_RIGHT_ALT:
      return KEY_MOD_ALT;
    case KEY_LEFT_SUPER:
    case KEY_RIGHT_SUPER:
      return KEY_MOD_SUPER;
    default:
      return 0;
  }
}
}  // namespace

void HeadlessBackend::KeyDown(int key) {
  // The modifiers are passed before this key's own bit is added. So pressing Left Shift reports no
  // Shift, while KeyUp, which clears the bit afterwards, reports Shift on its release.
  BackendKey(key, true, modifiers);
  modifiers |= ModifierOf(key);
}
void HeadlessBackend::KeyUp(int key) {
  BackendKey(key, false, modifiers);
  modifiers &= ~ModifierOf(key);
}
void HeadlessBackend::KeyRepeat(int key) { BackendKeyRepeat(key, modifiers); }
void HeadlessBackend::Char(unsigned int codepoint) { BackendChar(codepoint); }
void HeadlessBackend::MouseDown(int button) { BackendMouseButton(button, true); }
void HeadlessBackend::MouseUp(int button) { BackendMouseButton(button, false); }
void HeadlessBackend::MouseMove(Vector2 position) { BackendMouseMove(position); }
void HeadlessBackend::Wheel(Vector2 delta) { BackendWheel(delta); }
void HeadlessBackend::Focus(bool focused) { BackendFocus(focused); }
void HeadlessBackend::Resize(int w, int h) {
  // Window and framebuffer get the same size, with no scaling between them.
  width = w;
  height = h;
  BackendResize(w, h);
  BackendFramebufferResize(w, h);
}

// ---- GLFW backend -------------------------------------------------------------------------------

namespace {

// Holds the last GLFW error text. OnGlfwError overwrites it, and Open clears it first so a failure
// reports this attempt's error.
std::string& GlfwLastError() {
  static std::string e;
  return e;
}

void OnGlfwError(int, const char* description) {
  GlfwLastError() = description ? description : "unknown error";
}

void OnKey(GLFWwindow*, int key, int, int action, int mods) {
  // Shift, Control, Alt and Super; never the lock states.
  const int held = mods & (GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER);
  // Each GLFW action maps to one backend call; actions other than press, release and repeat are
  // ignored.
  if (action == GLFW_PRESS) BackendKey(key, true, held);
  if (action == GLFW_RELEASE) BackendKey(key, false, held);
  if (action == GLFW_REPEAT) BackendKeyRepeat(key, held);
}
void OnChar(GLFWwindow*, unsigned int codepoint) { BackendChar(codepoint); }
void OnMouseButton(GLFWwindow*, int button, int action, int) {
  // Any action that is not a press counts as a release.
  BackendMouseButton(button, action == GLFW_PRESS);
}
void OnCursorPos(GLFWwindow*, double x, double y) {
  BackendMouseMove({static_cast<float>(x), static_cast<float>(y)});
}
void OnScroll(GLFWwindow*, double x, double y) {
  BackendWheel({static_cast<float>(x), static_cast<float>(y)});
}
void OnSize(GLFWwindow*, int w, int h) {
  // A minimised window reports 0 × 0; keep the last real size.
  if (w > 0 && h > 0) BackendResize(w, h);
}
void OnFramebufferSize(GLFWwindow*, int w, int h) { BackendFramebufferResize(w, h); }
void OnFocus(GLFWwindow*, int focused) { BackendFocus(focused == GLFW_TRUE); }
void OnEnter(GLFWwindow*, int entered) { BackendCursorEnter(entered == GLFW_TRUE); }

class GlfwBackend : public Backend {
 public:
  // Close checks and clears each of its flags, so the destructor after an explicit Close does
  // nothing more.
  ~GlfwBackend() override { Close(); }

  korrin::Status Open(int width, int height, const std::string& title, unsigned int flags) override {
    // The callback is set before glfwInit, so init errors reach GlfwLastError.
    glfwSetErrorCallback(OnGlfwError);
    GlfwLastError().clear();
    if (glfwInit() != GLFW_TRUE) {
      return korrin::Fail(korrin::Errorf("no display ({})", GlfwLastError()));
    }
    initialised_ = true;
    // Resets the hints so none left over from an earlier Open carry into this one.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, (flags & FLAG_WINDOW_RESIZABLE) ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, (flags & FLAG_WINDOW_HIGHDPI) ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SAMPLES, (flags & FLAG_MSAA_4X_HINT) ? 4 : 0);
    window_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (window_ == nullptr && (flags & FLAG_MSAA_4X_HINT)) {
      // The display may lack a multisampled visual: a plain one is better than no window.
      TraceLog(LOG_WARNING, "window: no 4x multisampling, opening without it");
      glfwWindowHint(GLFW_SAMPLES, 0);
      window_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    }
    if (window_ == nullptr) {
      // The error text is copied before Close, whose calls could overwrite it.
      std::string why = GlfwLastError();
      Close();
      return korrin::Fail(korrin::Errorf("no OpenGL 3.3 core context ({})", why));
    }
    glfwMakeContextCurrent(window_);
    // epoxy_gl_version gives major × 10 + minor. For example, a 3.2 driver gives 32, which fails
    // the check and is printed back as "3.2".
    int version = epoxy_gl_version();
    if (version < 33) {
      Close();
      return korrin::Fail(
          korrin::Errorf("no OpenGL 3.3 core context (the driver offers {}.{})", version / 10, version % 10));
    }
    glfwSwapInterval((flags & FLAG_VSYNC_HINT) ? 1 : 0);
    glfwSetKeyCallback(window_, OnKey);
    glfwSetCharCallback(window_, OnChar);
    glfwSetMouseButtonCallback(window_, OnMouseButton);
    glfwSetCursorPosCallback(window_, OnCursorPos);
    glfwSetScrollCallback(window_, OnScroll);
    glfwSetWindowSizeCallback(window_, OnSize);
    glfwSetFramebufferSizeCallback(window_, OnFramebufferSize);
    glfwSetWindowFocusCallback(window_, OnFocus);
    glfwSetCursorEnterCallback(window_, OnEnter);
    // Time() measures from this point, so the clock starts near 0 at Open.
    start_ = glfwGetTime();
    return {};
  }

  void Close() override {
    if (window_ != nullptr) {
      glfwDestroyWindow(window_);
      window_ = nullptr;
    }
    if (initialised_) {
      glfwTerminate();
      initialised_ = false;
    }
  }

  bool HasGL() const override { return window_ != nullptr; }
  void PollEvents() override { glfwPollEvents(); }
  std::string ClipboardText() override {
    const char* text = window_ != nullptr ? glfwGetClipboardString(window_) : nullptr;
    return text != nullptr ? text : "";
  }
  void SwapBuffers() override { glfwSwapBuffers(window_); }
  double Time() override { return glfwGetTime() - start_; }
  // Spins until the target time rather than trusting the sleep to end on time.
  void Wait(double seconds) override {
    // Sleep most of the time away, then spin for the last part: sleeps overshoot.
    double until = Time() + seconds;
    // At 2 ms or less it only spins. For seconds = 0.010 it sleeps 0.008 s (tv_sec 0, tv_nsec
    // 8,000,000), then spins out the rest.
    if (seconds > 0.002) {
      struct timespec ts;
      double sleep = seconds - 0.002;
      ts.tv_sec = static_cast<time_t>(sleep);
      ts.tv_nsec = static_cast<long>((sleep - static_cast<double>(ts.tv_sec)) * 1e9);
      nanosleep(&ts, nullptr);
    }
    while (Time() < until) {
    }
  }
  bool CloseRequested() override { return glfwWindowShouldClose(window_) == GLFW_TRUE; }
  void SetCloseRequested(bool close) override {
    glfwSetWindowShouldClose(window_, close ? GLFW_TRUE : GLFW_FALSE);
  }
  void FramebufferSize(int* width, int* height) override {
    detail::CountDisplayQuery();
    glfwGetFramebufferSize(window_, width, height);
  }
  Vector2 ContentScale() override {
    float x = 1, y = 1;
    glfwGetWindowContentScale(window_, &x, &y);
    return {x, y};
  }
  void SetCursorMode(int mode) override {
    // Mode 2 disables the cursor (locked), mode 1 hides it, and any other value shows it.
    // ApplyCursor uses the same numbering.
    int m = mode == 2 ? GLFW_CURSOR_DISABLED : (mode == 1 ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
    glfwSetInputMode(window_, GLFW_CURSOR, m);
  }
  void SetCursorPosition(Vector2 p) override { glfwSetCursorPos(window_, p.x, p.y); }

  void WindowSize(int* w, int* h) override {
    detail::CountDisplayQuery();
    glfwGetWindowSize(window_, w, h);
  }
  // Not part of Backend: InitWindow reaches this, Hovered and Focused through dynamic_cast.
  void CursorPosition(Vector2* p) {
    detail::CountDisplayQuery();
    double x = 0, y = 0;
    glfwGetCursorPos(window_, &x, &y);
    *p = {static_cast<float>(x), static_cast<float>(y)};
  }
  bool Hovered() {
    detail::CountDisplayQuery();
    return glfwGetWindowAttrib(window_, GLFW_HOVERED) == GLFW_TRUE;
  }
  bool Focused() {
    detail::CountDisplayQuery();
    return glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE;
  }

 private:
  GLFWwindow* window_ = nullptr;
  bool initialised_ = false;
  double start_ = 0;
};

}  // namespace

std::shared_ptr<Backend> detail::MakeGlfwBackend() { return std::make_shared<GlfwBackend>(); }

// Takes effect at the next InitWindow, which falls back to GLFW when none was set. The stored
// backend stays set after CloseWindow.
void UseBackend(std::shared_ptr<Backend> backend) { Window().next = std::move(backend); }

std::uint64_t DisplayQueries() { return detail::displayQueries.load(std::memory_order_relaxed); }

// ---- Window and frame ---------------------------------------------------------------------------

void SetConfigFlags(unsigned int flags) { Window().flags = flags; }

void SetTraceLogLevel(int logLevel) { Window().logLevel = logLevel; }

void TraceLog(int logLevel, std::string_view text) {
  // Messages below the set level are dropped, and so are those at LOG_NONE or above.
  if (logLevel < Window().logLevel || logLevel >= LOG_NONE) return;
  static constexpr const char* kNames[] = {"", "TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
  // One line a message, as every line the game prints: control characters (a file's name, a
  // driver's multi-line log) are shown escaped.
  const std::string shown = korrin::PrintableLine(text);
  // The clamp keeps the index inside kNames even for a negative level.
  std::fprintf(stderr, "%s: %s\n", kNames[std::clamp(logLevel, 0, 6)], shown.c_str());
}

void InitWindow(int width, int height, const char* title) {
  auto& w = Window();
  // Calling it a second time without CloseWindow is fatal.
  if (w.ready) korrin::Fatal("window: InitWindow called twice: close the window first");
  // w.next is only read, not cleared, so a later InitWindow reopens the same backend object.
  std::shared_ptr<Backend> backend = w.next ? w.next : detail::MakeGlfwBackend();
  korrin::Status opened = backend->Open(width, height, title ? title : "", w.flags);
  if (!opened) {
    // Closed after a failed Open, then the failure is fatal with the backend's reason wrapped in.
    backend->Close();
    korrin::Fatal(korrin::Wrapf(opened.error(), "window: cannot open a window").Text());
  }
  w.backend = backend;
  w.ready = true;
  // Without GL, GlInit here and the text and GL shutdown in CloseWindow are skipped.
  w.gl = backend->HasGL();
  w.width = width;
  w.height = height;
  w.resized = false;
  w.focused = true;
  w.exitKey = KEY_ESCAPE;
  w.targetFrameTime = 0;
  w.frameTime = 0;
  w.historyCount = w.historyNext = 0;
  // Resets all input, including waiting events and the cursor hide and lock flags.
  Input() = detail::InputState{};
  // The only size queries: later changes arrive as events.
  backend->WindowSize(&w.width, &w.height);
  backend->FramebufferSize(&w.renderWidth, &w.renderHeight);
  // Only the GLFW backend can give cursor, hover and focus. Other backends keep the reset mouse
  // position and focused == true.
  if (auto* g = dynamic_cast<GlfwBackend*>(backend.get())) {
    g->CursorPosition(&Input().mouse);
    Input().mousePrevious = Input().mouse;
    Input().cursorOnScreen = g->Hovered();
    w.focused = g->Focused();
  }
  w.previousTime = w.frameStart = backend->Time();
  if (w.gl) detail::GlInit();
}

void CloseWindow() {
  auto& w = Window();
  if (!w.ready) return;
  // Text is shut down before GL, while the context still exists.
  if (w.gl) {
    detail::TextShutdown();
    detail::GlShutdown();
  }
  w.backend->Close();
  w.backend.reset();
  w.ready = false;
  w.gl = false;
}

bool IsWindowReady() { return Window().ready; }

bool WindowShouldClose() {
  auto& w = Window();
  return w.ready && w.backend->CloseRequested();
}

void SetExitKey(int key) { Window().exitKey = key; }

// For example, 60 gives 1/60 ≈ 0.01667 s per frame. Zero or a negative value removes the limit.
void SetTargetFPS(int fps) { Window().targetFrameTime = fps > 0 ? 1.0 / fps : 0.0; }

int GetFPS() {
  auto& w = Window();
  // Averages up to history.size() recent frame times and rounds the rate. For example, an average
  // of 0.0166 s gives 60.24, which rounds to 60.
  if (w.historyCount == 0) return 0;
  double sum = 0;
  for (int i = 0; i < w.historyCount; ++i) sum += w.history[i];
  double avg = sum / w.historyCount;
  return avg > 0 ? static_cast<int>(std::lround(1.0 / avg)) : 0;
}

float GetFrameTime() { return static_cast<float>(Window().frameTime); }

double GetTime() {
  auto& w = Window();
  return w.ready ? w.backend->Time() : 0.0;
}

int GetScreenWidth() { return Window().width; }
int GetScreenHeight() { return Window().height; }

int GetRenderWidth() {
  auto& w = Window();
  return w.ready ? w.renderWidth : 0;
}

int GetRenderHeight() {
  auto& w = Window();
  return w.ready ? w.renderHeight : 0;
}

bool IsWindowFocused() { return Window().focused; }
bool IsWindowResized() { return Window().resized; }

Vector2 GetWindowScaleDPI() {
  auto& w = Window();
  return w.ready ? w.backend->ContentScale() : Vector2{1, 1};
}

void BeginDrawing() {
  auto& w = Window();
  if (!w.ready) korrin::Fatal("rl: BeginDrawing needs an open window: call InitWindow first");
  // Reads the clock before starting the GL frame; the FPS timing in EndDrawing uses previousTime
  // instead.
  w.frameStart = w.backend->Time();
  detail::GlBeginFrame();
}

void EndDrawing() {
  auto& w = Window();
  if (!w.ready) korrin::Fatal("rl: EndDrawing needs an open window: call InitWindow first");
  detail::GlEndFrame();
  w.backend->SwapBuffers();

  // Roll input over to the next frame, then take the events that arrived meanwhile.
  auto& in = Input();
  // Copying current to previous makes IsKeyPressed and IsKeyReleased compare this frame with the
  // last one.
  in.keyPrevious = in.keyCurrent;
  in.keyQueueCount = 0;
  in.keyQueueRead = 0;
  in.charQueueCount = 0;
  in.charQueueRead = 0;
  in.buttonPrevious = in.buttonCurrent;
  in.buttonPresses = {};
  in.buttonReleases = {};
  // Press runs and counts are per frame, so they are cleared with the queues.
  for (auto& runs : in.buttonRuns) runs.clear();
  in.mousePrevious = in.mouse;
  in.wheel = {0, 0};
  w.resized = false;
  // Waiting events are taken before polling, and Deliver puts new ones behind any still waiting,
  // so arrival order holds.
  DeliverPending();
  w.backend->PollEvents();

  double now = w.backend->Time();
  // Measured from the previous EndDrawing, so it covers the whole frame. For example, a 1/60
  // target with 0.010 s elapsed waits about 0.00667 s.
  double elapsed = now - w.previousTime;
  if (w.targetFrameTime > 0 && elapsed < w.targetFrameTime) {
    w.backend->Wait(w.targetFrameTime - elapsed);
    now = w.backend->Time();
    elapsed = now - w.previousTime;
  }
  w.previousTime = now;
  w.frameTime = elapsed;
  // A ring buffer: historyNext wraps and historyCount stops at its size.
  w.history[w.historyNext] = elapsed;
  w.historyNext = (w.historyNext + 1) % static_cast<int>(w.history.size());
  w.historyCount = std::min(w.historyCount + 1, static_cast<int>(w.history.size()));
}

// ---- Input --------------------------------------------------------------------------------------

namespace {
bool KeyOk(int key) { return key > 0 && key < MAX_KEYBOARD_KEYS; }
bool ButtonOk(int b) { return b >= 0 && b < MAX_MOUSE_BUTTONS; }
}  // namespace

// A press and a release taken in the same frame leave keyCurrent at 0. In that case IsKeyPressed
// is false while GetKeyPressed still returns the key.
bool IsKeyPressed(int key) { return KeyOk(key) && Input().keyCurrent[key] && !Input().keyPrevious[key]; }
bool IsKeyDown(int key) { return KeyOk(key) && Input().keyCurrent[key]; }
bool IsKeyReleased(int key) { return KeyOk(key) && !Input().keyCurrent[key] && Input().keyPrevious[key]; }
bool IsKeyUp(int key) { return !IsKeyDown(key); }

int GetKeyPressed() {
  auto& in = Input();
  // Returns queued presses in order, then 0. EndDrawing resets the read cursor.
  if (in.keyQueueRead >= in.keyQueueCount) return 0;
  return in.keyQueue[in.keyQueueRead++];
}

int GetKeyPressedModifiers() {
  auto& in = Input();
  // Gives the modifiers of the key GetKeyPressed last returned, or 0 before the first.
  return in.keyQueueRead > 0 ? in.keyModifiers[in.keyQueueRead - 1] : 0;
}

int GetCharPressed() {
  auto& in = Input();
  if (in.charQueueRead >= in.charQueueCount) return 0;
  return static_cast<int>(in.charQueue[in.charQueueRead++]);
}

int GetCharPressedPlace() {
  auto& in = Input();
  // Gives how many key presses came before the character GetCharPressed last returned.
  return in.charQueueRead > 0 ? in.charPlace[in.charQueueRead - 1] : 0;
}

int GetCharPressedModifiers() {
  auto& in = Input();
  return in.charQueueRead > 0 ? in.charModifiers[in.charQueueRead - 1] : 0;
}

std::string GetClipboardText() {
  auto& w = Window();
  return w.backend ? w.backend->ClipboardText() : std::string();
}

bool IsMouseButtonPressed(int b) { return GetMouseButtonPresses(b) > 0; }
int GetMouseButtonPresses(int b) { return ButtonOk(b) ? Input().buttonPresses[b] : 0; }
int GetMouseButtonPressPlace(int b, int n) {
  if (!ButtonOk(b) || n < 0) return 0;
  // Walks the runs to find the place of the n-th press, counting from 0. With runs {0,2},{1,1} and
  // n = 2, the first run uses up 2, then 0 < 1 gives place 1. Out of range gives 0, the same as
  // place 0.
  for (const detail::ButtonRun& run : Input().buttonRuns[b]) {
    if (n < run.count) return run.place;
    n -= run.count;
  }
  return 0;
}
bool IsMouseButtonDown(int b) { return ButtonOk(b) && Input().buttonCurrent[b]; }
// True on any release this frame, even if the button was pressed again after it.
bool IsMouseButtonReleased(int b) { return ButtonOk(b) && Input().buttonReleases[b] > 0; }
bool IsMouseButtonUp(int b) { return !IsMouseButtonDown(b); }
Vector2 GetMousePosition() { return Input().mouse; }
int GetMouseX() { return static_cast<int>(Input().mouse.x); }
int GetMouseY() { return static_cast<int>(Input().mouse.y); }
Vector2 GetMouseDelta() {
  auto& in = Input();
  return {in.mouse.x - in.mousePrevious.x, in.mouse.y - in.mousePrevious.y};
}
float GetMouseWheelMove() {
  Vector2 w = Input().wheel;
  // Returns the axis of larger magnitude; on a tie it takes y.
  return std::fabs(w.x) > std::fabs(w.y) ? w.x : w.y;
}

namespace {
void ApplyCursor() {
  auto& w = Window();
  auto& in = Input();
  if (!w.ready) return;
  // Lock wins over hide. Before InitWindow only the flags change, and InitWindow's input reset
  // clears them.
  w.backend->SetCursorMode(in.cursorLocked ? 2 : (in.cursorHidden ? 1 : 0));
}
}  // namespace

void ShowCursor() {
  Input().cursorHidden = false;
  ApplyCursor();
}
void HideCursor() {
  Input().cursorHidden = true;
  ApplyCursor();
}
bool IsCursorHidden() { return Input().cursorHidden || Input().cursorLocked; }
void EnableCursor() {
  Input().cursorLocked = false;
  Input().cursorHidden = false;
  ApplyCursor();
  auto& w = Window();
  // The pointer comes back where the user expects it: the window's centre.
  if (w.ready) w.backend->SetCursorPosition({w.width / 2.0f, w.height / 2.0f});
}
// cursorHidden is left as it is; EnableCursor clears both flags.
void DisableCursor() {
  Input().cursorLocked = true;
  ApplyCursor();
}
bool IsCursorOnScreen() { return Input().cursorOnScreen; }

}  // namespace rl
