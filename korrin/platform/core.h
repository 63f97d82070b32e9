// korrin/platform/core.h: the rl layer's window, input, frame timing, GL device, immediate-mode
// drawing, text and images, with raylib's names and semantics.
//
// One window per program, opened by `InitWindow` on the main thread and used only from it. The
// window and input come from a backend: GLFW 3.3 with an OpenGL 3.3 core context (the default), or
// the headless test double `HeadlessBackend`, which opens no window, has no GL context and takes its
// input events and clock from the test. Without a GL context every GL call here is a no-op that
// returns empty ids, so logic can be driven without a display.
//
// Not here: maths (math.h), the plain records (types.h), models and animations (assets), audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korrin/base/base.h"
#include "korrin/base/read_file.h"
#include "korrin/platform/math.h"
#include "korrin/platform/types.h"

namespace rl {

// ---- Settings and numbers -----------------------------------------------------------------------

// Window configuration flags for SetConfigFlags (raylib's values).
enum ConfigFlags : unsigned int {
  FLAG_VSYNC_HINT = 0x00000040,        // wait for the vertical refresh
  FLAG_MSAA_4X_HINT = 0x00000020,      // four-sample multisampling (falls back to none)
  FLAG_WINDOW_RESIZABLE = 0x00000004,  // the user may resize the window
  FLAG_WINDOW_HIGHDPI = 0x00002000,    // high-resolution back buffer on dense displays
};

// Log levels for SetTraceLogLevel and TraceLog (raylib's values).
enum TraceLogLevel : int {
  LOG_ALL = 0,
  LOG_TRACE,
  LOG_DEBUG,
  LOG_INFO,
  LOG_WARNING,
  LOG_ERROR,
  LOG_FATAL,
  LOG_NONE,
};

// Keyboard keys: raylib's numbers, which are GLFW's key codes.
enum KeyboardKey : int {
  KEY_NULL = 0,
  KEY_APOSTROPHE = 39,
  KEY_COMMA = 44,
  KEY_MINUS = 45,
  KEY_PERIOD = 46,
  KEY_SLASH = 47,
  KEY_ZERO = 48,
  KEY_ONE,
  KEY_TWO,
  KEY_THREE,
  KEY_FOUR,
  KEY_FIVE,
  KEY_SIX,
  KEY_SEVEN,
  KEY_EIGHT,
  KEY_NINE,
  KEY_SEMICOLON = 59,
  KEY_EQUAL = 61,
  KEY_A = 65,
  KEY_B,
  KEY_C,
  KEY_D,
  KEY_E,
  KEY_F,
  KEY_G,
  KEY_H,
  KEY_I,
  KEY_J,
  KEY_K,
  KEY_L,
  KEY_M,
  KEY_N,
  KEY_O,
  KEY_P,
  KEY_Q,
  KEY_R,
  KEY_S,
  KEY_T,
  KEY_U,
  KEY_V,
  KEY_W,
  KEY_X,
  KEY_Y,
  KEY_Z,
  KEY_LEFT_BRACKET = 91,
  KEY_BACKSLASH = 92,
  KEY_RIGHT_BRACKET = 93,
  KEY_GRAVE = 96,
  KEY_SPACE = 32,
  KEY_ESCAPE = 256,
  KEY_ENTER = 257,
  KEY_TAB = 258,
  KEY_BACKSPACE = 259,
  KEY_INSERT = 260,
  KEY_DELETE = 261,
  KEY_RIGHT = 262,
  KEY_LEFT = 263,
  KEY_DOWN = 264,
  KEY_UP = 265,
  KEY_PAGE_UP = 266,
  KEY_PAGE_DOWN = 267,
  KEY_HOME = 268,
  KEY_END = 269,
  KEY_CAPS_LOCK = 280,
  KEY_SCROLL_LOCK = 281,
  KEY_NUM_LOCK = 282,
  KEY_PRINT_SCREEN = 283,
  KEY_PAUSE = 284,
  KEY_F1 = 290,
  KEY_F2,
  KEY_F3,
  KEY_F4,
  KEY_F5,
  KEY_F6,
  KEY_F7,
  KEY_F8,
  KEY_F9,
  KEY_F10,
  KEY_F11,
  KEY_F12,
  KEY_KP_0 = 320,
  KEY_KP_1,
  KEY_KP_2,
  KEY_KP_3,
  KEY_KP_4,
  KEY_KP_5,
  KEY_KP_6,
  KEY_KP_7,
  KEY_KP_8,
  KEY_KP_9,
  KEY_KP_DECIMAL = 330,
  KEY_KP_DIVIDE,
  KEY_KP_MULTIPLY,
  KEY_KP_SUBTRACT,
  KEY_KP_ADD,
  KEY_KP_ENTER,
  KEY_KP_EQUAL,
  KEY_LEFT_SHIFT = 340,
  KEY_LEFT_CONTROL,
  KEY_LEFT_ALT,
  KEY_LEFT_SUPER,
  KEY_RIGHT_SHIFT,
  KEY_RIGHT_CONTROL,
  KEY_RIGHT_ALT,
  KEY_RIGHT_SUPER,
  KEY_KB_MENU,
};
// Highest key number + 1.
inline constexpr int MAX_KEYBOARD_KEYS = 512;
// Modifier keys held at a key event, as bits (GLFW's values).
enum KeyModifier : int {
  KEY_MOD_SHIFT = 1,
  KEY_MOD_CONTROL = 2,
  KEY_MOD_ALT = 4,
  KEY_MOD_SUPER = 8,
};

// Mouse buttons (raylib's numbers, GLFW's button numbers).
enum MouseButton : int {
  MOUSE_BUTTON_LEFT = 0,
  MOUSE_BUTTON_RIGHT = 1,
  MOUSE_BUTTON_MIDDLE = 2,
  MOUSE_BUTTON_SIDE = 3,
  MOUSE_BUTTON_EXTRA = 4,
  MOUSE_BUTTON_FORWARD = 5,
  MOUSE_BUTTON_BACK = 6,
};
inline constexpr int MAX_MOUSE_BUTTONS = 8;

// ---- Backends -----------------------------------------------------------------------------------

// What the window layer asks of a windowing system. The GLFW backend is the real one; tests use
// `HeadlessBackend`. A backend reports input by calling the `Backend*` event functions below.
class Backend {
 public:
  virtual ~Backend() = default;
  // Opens the window; the error names the reason ("no display", "OpenGL 3.3 ...").
  virtual korrin::Status Open(int width, int height, const std::string& title, unsigned int flags) = 0;
  // Closes the window and frees the windowing system; safe when never opened.
  virtual void Close() = 0;
  // True when the backend made a current GL 3.3 context.
  virtual bool HasGL() const = 0;
  // Delivers pending events (through the event functions).
  virtual void PollEvents() = 0;
  // Presents the back buffer.
  virtual void SwapBuffers() = 0;
  // Seconds since the backend opened (monotonic).
  virtual double Time() = 0;
  // Waits `seconds` (frame pacing).
  virtual void Wait(double seconds) = 0;
  // True once the user asked to close the window (close button).
  virtual bool CloseRequested() = 0;
  // Asks (or stops asking) for the window to close.
  virtual void SetCloseRequested(bool close) = 0;
  // Window size in screen units (the window manager may not grant the size asked for).
  virtual void WindowSize(int* width, int* height) = 0;
  // Framebuffer size in pixels.
  virtual void FramebufferSize(int* width, int* height) = 0;
  // Content scale of the monitor (1 on ordinary displays).
  virtual Vector2 ContentScale() = 0;
  // Cursor mode: 0 normal, 1 hidden, 2 captured (hidden and locked).
  virtual void SetCursorMode(int mode) = 0;
  // Moves the pointer (window pixels).
  virtual void SetCursorPosition(Vector2 position) = 0;
  // The system clipboard's text (UTF-8); empty when it holds none.
  virtual std::string ClipboardText() { return {}; }
};

// The test double: no window, no GL, a clock that only moves when told (or when pacing waits), and
// input that the test injects. Hand it to `UseBackend` before `InitWindow`.
class HeadlessBackend : public Backend {
 public:
  korrin::Status Open(int width, int height, const std::string& title, unsigned int flags) override;
  void Close() override;
  bool HasGL() const override { return false; }
  void PollEvents() override {
    if (onPoll) onPoll(*this);
  }
  void SwapBuffers() override {}
  double Time() override { return now; }
  void Wait(double seconds) override { now += seconds; }
  bool CloseRequested() override { return closeRequested; }
  void SetCloseRequested(bool close) override { closeRequested = close; }
  void WindowSize(int* width, int* height) override;
  void FramebufferSize(int* width, int* height) override;
  Vector2 ContentScale() override { return {1, 1}; }
  void SetCursorMode(int mode) override { cursorMode = mode; }
  void SetCursorPosition(Vector2 position) override;

  // Test controls: each acts as the windowing system's event would. A key event reports the
  // modifier keys held before it (`modifiers`), as X11 does.
  void KeyDown(int key);                         // a key went down
  void KeyUp(int key);                           // a key went up
  void KeyRepeat(int key);                       // a held key's auto-repeat (characters follow)
  void Char(unsigned int codepoint);             // a character was typed
  void MouseDown(int button);                    // a mouse button went down
  void MouseUp(int button);                      // a mouse button went up
  void MouseMove(Vector2 position);              // the pointer moved (window pixels)
  void Wheel(Vector2 delta);                     // the wheel turned
  void Resize(int width, int height);            // the window was resized (screen units)
  void Focus(bool focused);                      // the window gained or lost focus
  void CloseButton() { closeRequested = true; }  // the close button was pressed

  // Called at every event poll (each EndDrawing): where a test delivers the events that arrive
  // between two frames.
  std::function<void(HeadlessBackend&)> onPoll;
  double now = 0;  // the clock (seconds)
  bool closeRequested = false;
  int cursorMode = 0;         // last cursor mode set
  int modifiers = 0;          // modifier keys held (KeyModifier bits), kept by KeyDown and KeyUp
  bool opened = false;        // between Open and Close
  std::string title;          // title given to Open
  unsigned int flags = 0;     // flags given to Open
  int width = 0, height = 0;  // window size
};

// Synchronous queries of the windowing system made since the program started. Each is a round trip
// to the display server (X11), which stalls the frame behind the server's queue: the sizes a frame
// needs are kept from the windowing system's events instead, so drawing a frame makes none.
std::uint64_t DisplayQueries();

// Replaces the backend used by the next InitWindow (null: GLFW). Call before InitWindow.
void UseBackend(std::shared_ptr<Backend> backend);

// Events a backend reports (also the GLFW callbacks' targets). Key and button numbers outside
// raylib's ranges are ignored. Every event waits in one queue in the order made, and a frame
// takes the longest run from its front that hides nothing the frame already shows: it stops at a
// press or typed character beyond a full queue (1024 of each a frame; one key may be pressed
// several times) or at a pointer move after a button changed (a click is read where it was made).
// What lies past that point waits whole, in order, for the next EndDrawing, so no frame reads an
// event made after one it leaves waiting. Consecutive moves wait as one, and so do consecutive
// wheel turns.
// What waits is bounded (kMaxWaitingEvents and kMaxWaitingPointerFrames in the window code,
// which state what goes past them).
// `modifiers`: the modifier keys held at the event (KeyModifier bits); the characters that follow a
// key event carry its modifiers.
void BackendKey(int key, bool down, int modifiers = 0);
// A held key repeats: the characters that follow, until the next key event, are its auto-repeat.
void BackendKeyRepeat(int key, int modifiers = 0);
// A character typed (a Unicode code point), in the order typed.
void BackendChar(unsigned int codepoint);
void BackendMouseButton(int button, bool down);
void BackendMouseMove(Vector2 position);
void BackendWheel(Vector2 delta);
void BackendResize(int width, int height);
// The framebuffer's new size in pixels (0 × 0 while minimised).
void BackendFramebufferResize(int width, int height);
void BackendFocus(bool focused);
void BackendCursorEnter(bool entered);

// ---- Window and frame ---------------------------------------------------------------------------

// Flags for the next InitWindow (ConfigFlags or-ed together).
void SetConfigFlags(unsigned int flags);
// Messages below this level are not printed (default LOG_INFO).
void SetTraceLogLevel(int logLevel);
// Prints a message at the given level to standard error ("WARNING: ...").
void TraceLog(int logLevel, std::string_view text);
// Opens the window and its GL context. Stops (korrin::Stop) with "window: cannot open a window:
// <reason>" after releasing whatever was made when there is no display or no OpenGL 3.3.
void InitWindow(int width, int height, const char* title);
// Frees GL objects of the layer and closes the window; safe when none is open.
void CloseWindow();
// True between a successful InitWindow and CloseWindow.
bool IsWindowReady();
// True once the close button or the exit key asked the window to close.
bool WindowShouldClose();
// The key that asks the window to close when pressed (default KEY_ESCAPE; KEY_NULL: none).
void SetExitKey(int key);
// Caps frames per second (0 or less: no cap).
void SetTargetFPS(int fps);
// Frames per second, averaged over recent frames.
int GetFPS();
// Seconds the last frame took.
float GetFrameTime();
// Seconds since InitWindow.
double GetTime();
// Window size in screen units.
int GetScreenWidth();
int GetScreenHeight();
// Back-buffer size in pixels.
int GetRenderWidth();
int GetRenderHeight();
// True while the window has the input focus.
bool IsWindowFocused();
// True in the frame after the window's size changed.
bool IsWindowResized();
// Monitor content scale (1, 1 on ordinary displays).
Vector2 GetWindowScaleDPI();

// Starts a frame: measures time and resets the 2D view.
void BeginDrawing();
// Ends a frame: flushes drawing, presents, polls input, paces to the target frame rate.
void EndDrawing();
// Clears colour and depth of the current target.
void ClearBackground(Color color);

// ---- Input --------------------------------------------------------------------------------------

// The key went down since the previous frame.
bool IsKeyPressed(int key);
// The key is held.
bool IsKeyDown(int key);
// The key went up since the previous frame.
bool IsKeyReleased(int key);
// The key is not held.
bool IsKeyUp(int key);
// The next key from this frame's queue of presses (in order), or 0 when it is empty. The queue
// holds the presses since the previous frame (at most 1024, one key as often as it was pressed;
// more wait for the next frame) and is emptied at every EndDrawing.
int GetKeyPressed();
// The modifier keys (KeyModifier bits) held when the press GetKeyPressed last returned was made
// (0 before the first): a shortcut reads its own key event's modifiers, not those held at the
// frame's end.
int GetKeyPressedModifiers();
// The most characters one frame takes (GetCharPressed); more typed ones wait for the next frame. A
// text field that keeps a frame's characters makes room for this many up front.
inline constexpr int MAX_FRAME_CHARS = 1024;
// The next character typed this frame (a Unicode code point), or 0 when none is left. The queue
// holds up to MAX_FRAME_CHARS characters a frame (more typed ones wait for the next frame, more auto-repeat
// ones are dropped) and is emptied at every EndDrawing.
int GetCharPressed();
// How many of this frame's key presses (GetKeyPressed's order) were made before the character the
// last GetCharPressed returned (0 before the first), so that a text field applies characters and
// editing keys in the order typed.
int GetCharPressedPlace();
// The modifier keys (KeyModifier bits) held when the character the last GetCharPressed returned
// was typed (those of the key event it followed).
int GetCharPressedModifiers();
// The clipboard's text (UTF-8); empty without a window or when it holds no text.
std::string GetClipboardText();
// The button went down this frame (and may be up again: a frame takes a whole click).
bool IsMouseButtonPressed(int button);
// How often the button went down this frame: a slow frame takes every click made where the
// pointer stands (a click elsewhere waits for a frame of its own, to be read where it was made).
int GetMouseButtonPresses(int button);
// How many of this frame's key presses (GetKeyPressed's order) were made before the button's
// press n (from 0, of GetMouseButtonPresses), so that keys and clicks act in the order made.
int GetMouseButtonPressPlace(int button, int n);
bool IsMouseButtonDown(int button);
// The button went up this frame (and may be down again).
bool IsMouseButtonReleased(int button);
bool IsMouseButtonUp(int button);
// Pointer position in window pixels.
Vector2 GetMousePosition();
int GetMouseX();
int GetMouseY();
// Pointer movement since the previous frame (pixels).
Vector2 GetMouseDelta();
// Wheel movement of this frame (the larger of the two axes).
float GetMouseWheelMove();
// Shows the system pointer.
void ShowCursor();
// Hides the system pointer over the window.
void HideCursor();
bool IsCursorHidden();
// Releases the pointer after DisableCursor.
void EnableCursor();
// Hides and locks the pointer (relative movement only).
void DisableCursor();
// True while the pointer is over the window.
bool IsCursorOnScreen();

// ---- GL device: state ---------------------------------------------------------------------------

// rlgl's fixed numbers.
inline constexpr int RL_CULL_FACE_FRONT = 0;
inline constexpr int RL_CULL_FACE_BACK = 1;
inline constexpr int RL_ATTACHMENT_COLOR_CHANNEL0 = 0;
inline constexpr int RL_ATTACHMENT_DEPTH = 100;
inline constexpr int RL_ATTACHMENT_STENCIL = 200;
inline constexpr int RL_ATTACHMENT_TEXTURE2D = 100;
inline constexpr int RL_ATTACHMENT_RENDERBUFFER = 200;
// Depth comparisons of rlSetDepthFunc (not rlgl's: raylib leaves the comparison at LEQUAL).
inline constexpr int RL_DEPTH_LEQUAL = 0;
inline constexpr int RL_DEPTH_ALWAYS = 1;

// Face culling on (back faces by default) or off.
void rlEnableBackfaceCulling();
void rlDisableBackfaceCulling();
// Which faces are culled: RL_CULL_FACE_FRONT or RL_CULL_FACE_BACK.
void rlSetCullFace(int mode);
void rlEnableDepthTest();
void rlDisableDepthTest();
void rlEnableDepthMask();
void rlDisableDepthMask();
// The depth comparison of the depth test: RL_DEPTH_LEQUAL (the device's setting from start-up) or
// RL_DEPTH_ALWAYS, which draws over whatever the depth buffer holds and still writes the depth.
void rlSetDepthFunc(int func);
// Selects the texture unit that rlEnableTexture binds on.
void rlActiveTextureSlot(int slot);
// Binds a 2D texture on the active unit; rlDisableTexture unbinds it.
void rlEnableTexture(unsigned int id);
void rlDisableTexture();
// Near and far distances of the 3D projection (m), used from the next BeginMode3D on.
void rlSetClipPlanes(double nearPlane, double farPlane);
double rlGetCullDistanceNear();
double rlGetCullDistanceFar();
// Draws everything batched so far.
void rlDrawRenderBatchActive();
// The transform stack that applies to batched vertices (and to DrawMesh).
void rlPushMatrix();
void rlPopMatrix();
void rlLoadIdentity();
void rlTranslatef(float x, float y, float z);
// Rotation by angle degrees about (x, y, z).
void rlRotatef(float angle, float x, float y, float z);
void rlScalef(float x, float y, float z);
// The current view (modelview) and projection matrices.
Matrix GetMatrixModelview();
Matrix GetMatrixProjection();
// Only pixels inside the rectangle (screen units, top-left origin) are drawn until EndScissorMode.
void BeginScissorMode(int x, int y, int width, int height);
void EndScissorMode();
// Colour blending (BlendMode) until EndBlendMode (which restores BLEND_ALPHA).
void BeginBlendMode(int mode);
void EndBlendMode();

// ---- GL device: shaders -------------------------------------------------------------------------

// The built-in shader the batch and default materials use (id 0 without GL).
Shader LoadShaderDefault();
// Compiles and links GLSL 330 sources (null or empty: the default stage; the default vertex stage
// hands "fragTexCoord" and "fragColor" on, so a fragment stage may replace the default one alone).
// Attribute locations are bound to the mesh buffer slots ("vertexPosition" 0, "vertexTexCoord" 1,
// "vertexNormal" 2, "vertexColor" 3, "vertexTangent" 4, "vertexTexCoord2" 5, "vertexBoneIds" 7,
// "vertexBoneWeights" 8) and the standard uniforms ("mvp", "matView", "matProjection",
// "matModel", "matNormal", "colDiffuse", "texture0".."texture2", "boneMatrices") are looked up.
// A stage that fails logs the compiler's message and gives the default shader's id.
Shader LoadShaderFromMemory(const char* vsCode, const char* fsCode);
// True when the shader is a linked program other than none.
bool IsShaderValid(Shader shader);
// Frees the program (never the default one).
void UnloadShader(Shader shader);
// Uniform location, −1 when the program has none of that name.
int GetShaderLocation(Shader shader, const char* uniformName);
// Attribute location, −1 when absent.
int GetShaderLocationAttrib(Shader shader, const char* attribName);
// Sends `count` values of ShaderUniformDataType to a location (−1 is ignored).
void SetShaderValue(Shader shader, int locIndex, const void* value, int uniformType);
void SetShaderValueV(Shader shader, int locIndex, const void* value, int uniformType, int count);
void SetShaderValueMatrix(Shader shader, int locIndex, Matrix mat);
void SetShaderValueTexture(Shader shader, int locIndex, Texture2D texture);
// Batched drawing uses the shader until EndShaderMode.
void BeginShaderMode(Shader shader);
void EndShaderMode();

// ---- GL device: textures and render targets -----------------------------------------------------

// Uploads an image (uncompressed formats; every mip level in it).
Texture2D LoadTextureFromImage(const Image& image);
// Loads an image file and uploads it; id 0 when the file cannot be read.
Texture2D LoadTexture(const char* fileName);
// True when the texture names a GL texture and has a size.
bool IsTextureValid(Texture2D texture);
void UnloadTexture(Texture2D texture);
// Replaces the base level's pixels (the texture's format and size).
void UpdateTexture(Texture2D texture, const void* pixels);
// Builds the mipmap chain and records its length in texture->mipmaps.
void GenTextureMipmaps(Texture2D* texture);
// TextureFilter; anisotropic levels fall back to trilinear when unsupported.
void SetTextureFilter(Texture2D texture, int filter);
void SetTextureWrap(Texture2D texture, int wrap);
// A framebuffer with an RGBA8 colour texture and a depth texture of width × height.
RenderTexture2D LoadRenderTexture(int width, int height);
bool IsRenderTextureValid(RenderTexture2D target);
void UnloadRenderTexture(RenderTexture2D target);
// Drawing goes into the target (viewport and 2D projection sized to it) until EndTextureMode.
void BeginTextureMode(RenderTexture2D target);
void EndTextureMode();
// rlgl's framebuffer pieces: a new framebuffer (0 on failure).
unsigned int rlLoadFramebuffer();
// A depth texture (or render buffer) of width × height (0 on failure).
unsigned int rlLoadTextureDepth(int width, int height, bool useRenderBuffer);
// Attaches a texture or render buffer (attachType RL_ATTACHMENT_*, texType RL_ATTACHMENT_*).
// A framebuffer with only a depth attachment reads and draws no colour, which keeps it complete.
void rlFramebufferAttach(unsigned int fboId, unsigned int texId, int attachType, int texType, int mipLevel);
// True when the framebuffer is complete.
bool rlFramebufferComplete(unsigned int id);
void rlUnloadFramebuffer(unsigned int id);
void rlUnloadTexture(unsigned int id);

// ---- GL device: meshes and materials ------------------------------------------------------------

// Uploads the mesh's CPU arrays into a vertex array (dynamic: buffers meant for UpdateMeshBuffer).
void UploadMesh(Mesh* mesh, bool dynamic);
// Overwrites part of one buffer (MeshBufferIndex) with `dataSize` bytes at byte `offset`.
void UpdateMeshBuffer(const Mesh& mesh, int index, const void* data, int dataSize, int offset);
// Frees the GL objects and clears the CPU arrays.
void UnloadMesh(Mesh* mesh);
// Not raylib's: a stamp of the mesh's uploaded positions, new each time UploadMesh or
// UpdateMeshBuffer writes them, so a cache of what the positions bound can tell it is stale;
// 0 for a mesh without a position buffer (and always without GL).
std::uint64_t GetMeshPositionsRevision(const Mesh& mesh);
// Draws the mesh with the material at transform (model → world), using the current view and
// projection. Vertex colours default to opaque white when the mesh has none.
void DrawMesh(const Mesh& mesh, const Material& material, Matrix transform);
// The default material: default shader, white albedo with the 1×1 white texture.
Material LoadMaterialDefault();
// Frees the material's shader (unless default) and its textures (unless the default texture).
void UnloadMaterial(Material material);
// The 1×1 white texture (id 0 without GL).
Texture2D GetTextureDefault();

// ---- GL device: counters (test and benchmark tooling) -------------------------------------------

// Running totals of GPU work since the program started, across windows: textures the device
// created and deleted (render buffers and the batch's own buffers excluded, its 1×1 white texture
// included), mesh vertex arrays uploaded and unloaded, and draw calls issued (each mesh draw and
// each run of a batch flush). Nothing in the program reads them; leak tests compare the created
// and deleted totals, benchmarks report draws per frame.
struct GlCounters {
  std::uint64_t texturesCreated = 0;  // glGenTextures of one texture
  std::uint64_t texturesDeleted = 0;  // glDeleteTextures of one texture
  std::uint64_t meshesUploaded = 0;   // vertex arrays made by UploadMesh
  std::uint64_t meshesUnloaded = 0;   // vertex arrays deleted by UnloadMesh
  std::uint64_t draws = 0;            // glDrawArrays / glDrawElements calls
};
// The totals so far (all zero without GL).
GlCounters GetGlCounters();

// ---- Modes --------------------------------------------------------------------------------------

// 2D drawing through a camera until EndMode2D.
void BeginMode2D(Camera2D camera);
void EndMode2D();
// 3D drawing through a camera (depth test on) until EndMode3D.
void BeginMode3D(Camera3D camera);
void EndMode3D();
// Screen position of a world point seen through the camera, for the current screen size.
Vector2 GetWorldToScreen(Vector3 position, Camera camera);
// The ray through a screen point, for the current screen size.
Ray GetScreenToWorldRay(Vector2 position, Camera camera);

// ---- Immediate drawing: 2D ----------------------------------------------------------------------

void DrawPixel(int x, int y, Color color);
void DrawLine(int startX, int startY, int endX, int endY, Color color);
void DrawLineV(Vector2 start, Vector2 end, Color color);
// A line of the given thickness (pixels).
void DrawLineEx(Vector2 start, Vector2 end, float thick, Color color);
void DrawCircle(int centerX, int centerY, float radius, Color color);
void DrawCircleV(Vector2 center, float radius, Color color);
void DrawCircleLines(int centerX, int centerY, float radius, Color color);
// A pie slice between two angles (degrees) in `segments` steps (0: chosen from the radius).
void DrawCircleSector(Vector2 center, float radius, float startAngle, float endAngle, int segments,
                      Color color);
// A ring between two radii and two angles (degrees).
void DrawRing(Vector2 center, float innerRadius, float outerRadius, float startAngle, float endAngle,
              int segments, Color color);
void DrawRectangle(int posX, int posY, int width, int height, Color color);
void DrawRectangleV(Vector2 position, Vector2 size, Color color);
void DrawRectangleRec(Rectangle rec, Color color);
// The rectangle with its `origin` point placed at (rec.x, rec.y), rotated about it (degrees).
void DrawRectanglePro(Rectangle rec, Vector2 origin, float rotation, Color color);
// Corner colours: top-left, bottom-left, bottom-right, top-right.
void DrawRectangleGradientEx(Rectangle rec, Color topLeft, Color bottomLeft, Color bottomRight,
                             Color topRight);
void DrawRectangleLines(int posX, int posY, int width, int height, Color color);
void DrawRectangleLinesEx(Rectangle rec, float lineThick, Color color);
// Corners in counter-clockwise order (on screen).
void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color);
void DrawTriangleLines(Vector2 v1, Vector2 v2, Vector2 v3, Color color);
void DrawTexture(Texture2D texture, int posX, int posY, Color tint);
void DrawTextureV(Texture2D texture, Vector2 position, Color tint);
// Part `source` (texels; a negative width or height flips it) of the texture drawn into `dest`
// with `origin` placed at (dest.x, dest.y) and rotated about it (degrees).
void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin, float rotation,
                    Color tint);
void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint);

// ---- Immediate drawing: 3D ----------------------------------------------------------------------

void DrawLine3D(Vector3 startPos, Vector3 endPos, Color color);
void DrawTriangle3D(Vector3 v1, Vector3 v2, Vector3 v3, Color color);
void DrawCube(Vector3 position, float width, float height, float length, Color color);
void DrawCubeV(Vector3 position, Vector3 size, Color color);
void DrawCubeWires(Vector3 position, float width, float height, float length, Color color);
void DrawSphere(Vector3 centerPos, float radius, Color color);
void DrawSphereEx(Vector3 centerPos, float radius, int rings, int slices, Color color);
// A grid of `slices` × `slices` lines `spacing` apart on the x-z plane, centred on the origin.
void DrawGrid(int slices, float spacing);
void DrawPlane(Vector3 centerPos, Vector2 size, Color color);
void DrawBoundingBox(BoundingBox box, Color color);

// ---- Text ---------------------------------------------------------------------------------------

// The built-in font (Inter Regular, built into the executable), loaded on first use. The reference
// stays valid until CloseWindow (a window opened after a headless first use reloads it with its atlas).
const Font& GetFontDefault();
// Rasterises a TrueType/OpenType font (fileType ".ttf" or ".otf") at fontSize pixels for the given
// code points (null: U+0020..U+007E). Glyphs the font lacks are left out. Without GL the glyph
// metrics are filled and the atlas texture id is 0. A font that cannot be read gives baseSize 0.
Font LoadFontFromMemory(const char* fileType, const unsigned char* fileData, int dataSize, int fontSize,
                        const int* codepoints, int codepointCount);
// Loads a font file (see LoadFontFromMemory); baseSize 0 when the file cannot be read.
Font LoadFontEx(const char* fileName, int fontSize, const int* codepoints, int codepointCount);
bool IsFontValid(const Font& font);
// Frees the atlas; never the default font's.
void UnloadFont(Font font);
// Pixels between two lines of text beyond the font size (default 2).
void SetTextLineSpacing(int spacing);
// Size of the text as DrawTextEx lays it out: the widest line (glyph advances scaled to fontSize
// plus `spacing` between glyphs) by lines × fontSize + (lines − 1) × line spacing.
Vector2 MeasureTextEx(const Font& font, const char* text, float fontSize, float spacing);
// Width of the text in the default font, with the default font's spacing (fontSize / 10).
int MeasureText(const char* text, int fontSize);
// Text in the default font with spacing fontSize / 10 (fontSize at least 10).
void DrawText(const char* text, int posX, int posY, int fontSize, Color color);
// Text with its top-left at position; "\n" starts a new line.
void DrawTextEx(const Font& font, const char* text, Vector2 position, float fontSize, float spacing,
                Color tint);
// Text with `origin` (relative to its top-left) placed at position and rotated about it (degrees).
void DrawTextPro(const Font& font, const char* text, Vector2 position, Vector2 origin, float rotation,
                 float fontSize, float spacing, Color tint);
// One glyph with its top-left at position.
void DrawTextCodepoint(const Font& font, int codepoint, Vector2 position, float fontSize, Color tint);
// Index of the code point's glyph in the font; the glyph of '?' (or 0) when absent.
int GetGlyphIndex(const Font& font, int codepoint);
// Decodes one UTF-8 code point at text, storing its length in bytes (invalid bytes: '?', 1).
int GetCodepoint(const char* text, int* codepointSize);

// ---- Images -------------------------------------------------------------------------------------

// The image budget: what one image file or embedded image may cost, checked from its header before
// anything is decoded or allocated. Images are PNG only (the format of every texture the game and its
// asset generator ship: 8-bit RGB and RGBA, 128×128 and smaller), in the four 8-bit layouts without
// interlacing that stb_image_write and the generator write. The decoder inflates into a buffer
// sized from the header and stops when it is full, so a compressed stream can never hold more than
// the image it declares. What the budget implies:
//   - one image: at most 16 MiB decoded (Pixels × 4 channels) and 32 MiB read;
//   - one model (glTF or OBJ with its textures): at most ModelDecodedBytes for all its images;
//   - eight skin tones at the largest accepted size: 8 × 16 MiB = 128 MiB decoded.
struct ImageBudget {
  // Largest image file or embedded image (bytes): an incompressible 2,048² RGBA PNG is 16 MiB.
  static constexpr std::uint64_t FileBytes = std::uint64_t{32} << 20;
  // Widest or tallest image (pixels).
  static constexpr int Side = 8192;
  // Most pixels in one image (width × height): 2,048², 256 times the largest shipped texture.
  static constexpr std::uint64_t Pixels = std::uint64_t{2048} * 2048;
  // Most decoded bytes of one image (Pixels at 4 channels, 16 MiB).
  static constexpr std::uint64_t DecodedBytes = Pixels * 4;
  // Most decoded bytes of all the images of one model together (64 MiB: four full-size images).
  static constexpr std::uint64_t ModelDecodedBytes = DecodedBytes * 4;
};

// What an image's header declares, checked against ImageBudget.
struct ImageInfo {
  int width = 0, height = 0;       // pixels
  int channels = 0;                // 1 grey, 2 grey-alpha, 3 RGB, 4 RGBA
  std::uint64_t decodedBytes = 0;  // width × height × channels
};

// The start-up budget: what every model, texture and clip the game loads (all at start-up), and the
// meshes the world builds from them, may cost together, on top of each file's own bounds
// (ImageBudget for images). Every figure is checked before the work it bounds: a file's size before
// it is read, an image's header before it is decoded, a glTF file's JSON entries before it is parsed,
// a clip's keyframes before they are sampled, a model's or a layout's meshes before their arrays are
// made. The shipped assets read 7,605,300 bytes, decode 1,542,144 bytes of images, sample 784,446
// node transforms (392,223 in each character's clips) and build 10,356,412 bytes of meshes
// (2,502,252 of them the people's models, their skinned copies with what posing adds, 1,092,512
// the kit's and 6,761,648 its 451 merged placements), and their glTF files hold 85,714 JSON
// entries (29,257 in each character's): a seventeenth, a 174th, a fifth, a 16th and a twelfth of
// the limits below.
struct StartupBudget {
  // Decoded bytes of all images together, of every model and texture (256 MiB: sixteen full-size
  // images; what the game shows uploads them again with their mipmaps).
  static constexpr std::uint64_t ImageBytes = std::uint64_t{256} << 20;
  // Bytes read by the model, texture and clip loaders together: model files, their buffers, their
  // material files and images, textures.
  static constexpr std::uint64_t ReadBytes = std::uint64_t{128} << 20;
  // Node transforms the clips of one file may sample: each keyframe walks every node of the file
  // twice (the rest pose, then parents before children) and samples every channel, so a file of a
  // million empty nodes costs two million a keyframe. A keyframe keeps one transform per joint.
  static constexpr std::uint64_t FileSampledTransforms = 2'000'000;
  // The same over the clips of all files (two characters at the bound of one file).
  static constexpr std::uint64_t SampledTransforms = 2 * FileSampledTransforms;
  // Entries (array items and object members, at every depth) of the JSON of all glTF files
  // together, counted in the text before it is parsed. A file's bytes alone do not bound what it
  // costs: three bytes, "{},", make a node of some 250 bytes once parsed, posed and walked, so a
  // file of a million empty nodes would take a quarter of a gigabyte. A file loaded without a
  // tally is held to this alone.
  static constexpr std::uint64_t JsonEntries = 1'000'000;
  // Bytes of the vertex and index arrays built from the files (MeshBytesOf): a glTF mesh once for
  // every node that shows it (a skinned copy with what posing adds to it), an OBJ face for every
  // triangle its fan is split into, and each merged placement of the world's layout with its
  // shadow copy; and, while a load runs, the copies it makes on the way (an OBJ's parser text and
  // the parser's arrays). What is read does not bound what is built: a node of a few bytes copies
  // the whole mesh it names, a face line of "f" and its corners becomes a triangle per corner, a
  // placement of 60 bytes copies its piece. A model loaded without a tally is held to this alone.
  // What is built is uploaded to the GPU besides, and a software GL driver keeps that copy in the
  // game's own memory, so at the limit the meshes hold nearly twice this: 160 MiB keeps a start-up
  // at the limit under 1 GB in all, where 256 MiB took it past 1 GB.
  static constexpr std::uint64_t MeshBytes = std::uint64_t{160} << 20;
};

// The bytes MeshBytes counts for `vertices` vertices with `perVertex` bytes each and `indices`
// 16-bit indices, saturating rather than wrapping.
std::uint64_t MeshBytesOf(std::uint64_t vertices, std::uint64_t perVertex, std::uint64_t indices);

// What loads have spent of the start-up budget. A loader given a tally charges it before each read,
// decode, parse, sampling and mesh and refuses what would cross a limit, with one line naming the
// file (the model, for its images; the layout, for its merged placements). A load that fails, by a
// refusal or otherwise, gives back all it charged (LoadModelData, LoadModelAnimationsData and
// LoadImageData restore the tally as they found it), as does an image that fails to decode in a
// model that loads. The meshes' total bounds the peak, not only what is kept: the copies a load
// makes on the way (a parser's arrays, a rewritten text) are charged before they are made and given
// back (Unbuild) once freed. One tally serves one thread at a time; the game's model, texture and
// clip loaders and its world share one. Tests may set smaller limits.
struct LoadTally {
  std::uint64_t maxImageBytes = StartupBudget::ImageBytes;
  std::uint64_t maxReadBytes = StartupBudget::ReadBytes;
  std::uint64_t maxSampledTransforms = StartupBudget::SampledTransforms;
  std::uint64_t maxJsonEntries = StartupBudget::JsonEntries;
  std::uint64_t maxMeshBytes = StartupBudget::MeshBytes;
  std::uint64_t imageBytes = 0, readBytes = 0, sampledTransforms = 0, jsonEntries = 0,
                meshBytes = 0;  // spent so far

  // `bytes` about to be read from `file`.
  korrin::Status Read(std::string_view file, std::uint64_t bytes);
  // The image `name`, whose header declares width × height pixels of decodedBytes, about to be decoded.
  korrin::Status Decode(std::string_view name, int width, int height, std::uint64_t decodedBytes);
  // `transforms` about to be sampled by the clip `what` names (the file and the clip).
  korrin::Status Sample(std::string_view what, std::uint64_t transforms);
  // The JSON of the glTF file `what` names, of `entries` entries, about to be parsed.
  korrin::Status Parse(std::string_view what, std::uint64_t entries);
  // Mesh arrays of `bytes` (MeshBytesOf) about to be built for what `what` names (the file first) by
  // `spender` (the file, or the layout's merged placements). A refusal names besides the spender
  // that keeps the most of the meshes built before it, when another one has built any.
  korrin::Status Build(std::string_view spender, std::string_view what, std::uint64_t bytes);
  // Gives back `bytes` of meshes the last spender built and has freed (its copies on the way).
  void Unbuild(std::uint64_t bytes);
  // Puts the tally back as it was at `before`, a copy of it taken then: every figure spent and who
  // spent it.
  void GiveBackSince(const LoadTally& before);

  // Who spends the meshes' total: the last spender, with what it keeps, and the one before it that
  // keeps the most.
  std::string builder{}, mostBuilder{};
  std::uint64_t builderBytes = 0, mostBuilt = 0;
  std::uint64_t meshPeak = 0;  // the most meshBytes has been

  bool operator==(const LoadTally&) const = default;
};

// Charges the size of the file at `path` to `tally` (when given) as about to be read, unless it is
// over `limit` or cannot be looked up (the bounded reader then refuses it with its own line).
korrin::Status ChargeRead(LoadTally* tally, const std::string& path,
                          std::uint64_t limit = korrin::MaxReadBytes);
// The size of the regular file at `path` charged to `tally` (when given) before it is read whole
// into `out` by korrin's bounded reader (at most `limit` bytes; its errors, and `identity`).
korrin::Status ReadCharged(const std::string& path, std::vector<unsigned char>& out, LoadTally* tally,
                           std::uint64_t limit = korrin::MaxReadBytes,
                           korrin::FileIdentity* identity = nullptr);

// Reads only the header of an encoded image and checks it against ImageBudget: the bytes, the
// format (PNG, 8 bits per channel, no palette, no interlacing), the sides and the pixel count. Each
// refusal is one line starting with `name` and naming the limit.
korrin::Result<ImageInfo> ReadImageInfo(std::span<const unsigned char> bytes, std::string_view name);
// Decodes a PNG file, read through korrin's bounded reader (so a FIFO, a device or a file over
// ImageBudget::FileBytes is refused at once); 1, 2, 3 and 4 channels give the grey, grey-alpha,
// R8G8B8 (24-bit) and R8G8B8A8 (32-bit) formats, one mipmap level. The header is checked
// (ReadImageInfo) before anything is decoded; a file that ends early, a damaged stream or one
// holding more data than the header declares is an error, never a partly black picture. Errors
// start with the file name.
// With a tally, the file's bytes and the decoded image are charged to it first.
korrin::Result<Image> LoadImageData(std::string_view fileName, LoadTally* tally = nullptr);
// The same from encoded bytes in memory; `name` starts its errors.
korrin::Result<Image> LoadImageDataFromMemory(std::span<const unsigned char> bytes, std::string_view name);
// raylib's form of LoadImageData: an empty image (no data) after one warning naming the file and
// the reason when it cannot be read or decoded.
Image LoadImage(const char* fileName);
// raylib's form of LoadImageDataFromMemory (the type, ".png", ..., is found from the data): empty
// after one warning on failure.
Image LoadImageFromMemory(const char* fileType, const unsigned char* fileData, int dataSize);
// width × height of one colour (RGBA8).
Image GenImageColor(int width, int height, Color color);
// The current back buffer (RGBA8, rows top first); empty without GL.
Image LoadImageFromScreen();
// The base level of a texture, read back from the GPU in the texture's own format (rows as
// uploaded); empty without GL or for a format the device cannot read back.
Image LoadImageFromTexture(Texture2D texture);
// True when the image has pixels and a size.
bool IsImageValid(const Image& image);
void UnloadImage(Image image);
// Writes the image as PNG (RGBA8, RGB8, grey or grey-alpha).
korrin::Status ExportImage(const Image& image, const char* fileName);
// Turns the image upside down (base level only).
void ImageFlipVertical(Image* image);
// The RGBA colour of a pixel of an 8-bit image (BLANK outside it).
Color GetImageColor(const Image& image, int x, int y);
// Writes the back buffer as a PNG file ("screenshot: cannot write <file>" on failure).
korrin::Status TakeScreenshot(const char* fileName);

}  // namespace rl
