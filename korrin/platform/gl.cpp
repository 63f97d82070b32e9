// The GL device of the rl layer: state, matrices, the immediate-mode batch, shaders, textures,
// render targets and meshes. Every entry point returns early (empty ids) when no GL context exists.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "korrin/platform/core_internal.h"

namespace rl {

namespace {

using batch::Prim;
using detail::Window;

// ---- State --------------------------------------------------------------------------------------

struct Vertex {
  // Batch vertex as uploaded to the GPU. GlInit points the position, texture-coordinate and colour
  // attributes at these fields using offsetof and a stride of sizeof(Vertex). The colour must stay
  // four consecutive bytes, which the GPU normalises to 0..1.
  float x, y, z;
  float u, v;
  unsigned char r, g, b, a;
};

// One run of vertices drawn with one primitive type and one texture.
struct DrawCall {
  // first indexes into Gl::vertices and count is the run length in vertices. A texture of 0 stands
  // for the default white texture and is resolved only when Flush binds it.
  GLenum mode;
  unsigned int texture;
  int first;
  int count;
};

// All device state lives in one instance, reached through G(). GlInit and GlShutdown both
// overwrite it with Gl{}, so everything here lasts for one window's life only. Counters and
// position stamps are kept outside it for that reason.
struct Gl {
  // Set by GlInit and cleared by GlShutdown. Ready() reads it, and the entry points test it before
  // issuing GL calls.
  bool ok = false;
  Shader defaultShader;
  unsigned int defaultTexture = 0;
  unsigned int vao = 0, vbo = 0;
  // The pending batch. Emit appends to both vectors, and Flush uploads and clears both together,
  // so a DrawCall's first/count always index the current vertices.
  std::vector<Vertex> vertices;
  std::vector<DrawCall> calls;
  // Vertex being built.
  Prim prim = Prim::kNone;
  // Current texture coordinate and colour, in immediate-mode style. Vertex3 copies them into every
  // vertex it makes, and they persist across Begin/End pairs until changed.
  float u = 0, v = 0;
  Color color{255, 255, 255, 255};
  // batch::SetTexture stores the default texture's id as 0. Switching between no texture and the
  // default one therefore keeps the same DrawCall instead of splitting it.
  unsigned int texture = 0;  // 0 = default texture
  // Runs from 0 to 3 between vertices. The fourth vertex makes Vertex3 emit two triangles and
  // reset it. Begin also resets it, which drops a half-built quad.
  int quadPending = 0;       // vertices of the current quad received
  Vertex quad[4];
  // Matrices.
  Matrix projection = MatrixIdentity();
  // View matrix, set by BeginMode2D/3D and reset to identity by Setup2D. projection comes from
  // Setup2D or BeginMode3D.
  Matrix modelview = MatrixIdentity();
  // Built by rlTranslatef/rlRotatef/rlScalef. Vertex3 applies it on the CPU to each batch vertex,
  // and DrawMesh folds it into the model matrix, but only while useTransform is true.
  Matrix transform = MatrixIdentity();
  bool useTransform = false;
  // Saved transforms from rlPushMatrix. useTransform follows the stack: it is true while at least
  // one push is outstanding.
  std::vector<Matrix> stack;
  // Read only by BeginMode3D when it builds the perspective or orthographic projection.
  double nearPlane = RL_CULL_DISTANCE_NEAR, farPlane = RL_CULL_DISTANCE_FAR;
  // Targets.
  unsigned int currentFbo = 0;
  // Setup2D builds its orthographic projection from these values. BeginScissorMode uses the height
  // to flip y when drawing into a render texture.
  int targetWidth = 0, targetHeight = 0;  // current target, screen units (render texture: pixels)
  Shader currentShader;                   // batch shader (id 0: default)
  int blendMode = BLEND_ALPHA;
  bool cullEnabled = true;
  // Flush binds each non-zero entry i to unit 1+i before drawing. EndShaderMode clears all four.
  std::array<unsigned int, 4> extraTextures{};  // SetShaderValueTexture bindings, units 1..4
};

// Function-local static, constructed on first use and never destroyed before exit.
Gl& G() {
  static Gl g;
  return g;
}

bool Ready() { return G().ok; }

// Kept apart from Gl, which each window's start and end resets.
GlCounters& Counters() {
  // Lives outside Gl, so the created/deleted totals keep growing across GlInit and GlShutdown.
  static GlCounters c;
  return c;
}

// Position buffer id → the stamp of its last write; kept apart from Gl like the counters. Stamps
// only grow, so a buffer id the driver reuses never brings back an old stamp.
struct positionStamps {
  std::unordered_map<unsigned int, std::uint64_t> byBuffer;
  // Shared counter for all buffers, so the first stamp is 1. GetMeshPositionsRevision can
  // therefore use 0 to mean never stamped.
  std::uint64_t last = 0;

  // Buffer 0 (never created) is ignored. Example: starting at last = 0, stamping buffer 7, then 9,
  // then 7 leaves 7→3 and 9→2.
  void stamp(unsigned int buffer) {
    if (buffer != 0) byBuffer[buffer] = ++last;
  }
};
// Static like Counters(), so stamps survive a window being closed and reopened.
positionStamps& Stamps() {
  static positionStamps s;
  return s;
}

// ---- Shaders ------------------------------------------------------------------------------------

constexpr const char* kDefaultVs = R"(#version 330
in vec3 vertexPosition;
in vec2 vertexTexCoord;
in vec4 vertexColor;
out vec2 fragTexCoord;
out vec4 fragColor;
uniform mat4 mvp;
void main() {
  fragTexCoord = vertexTexCoord;
  fragColor = vertexColor;
  gl_Position = mvp * vec4(vertexPosition, 1.0);
}
)";

// The output is texture × colDiffuse × vertex colour. Flush sets colDiffuse to white so the batch
// is tinted by vertex colour alone. DrawMesh sets colDiffuse from the material's diffuse colour.
constexpr const char* kDefaultFs = R"(#version 330
in vec2 fragTexCoord;
in vec4 fragColor;
out vec4 finalColor;
uniform sampler2D texture0;
uniform vec4 colDiffuse;
void main() {
  finalColor = texture(texture0, fragTexCoord) * colDiffuse * fragColor;
}
)";

// Returns the stage object, or 0 after logging the compiler's message and deleting the object. The
// log string holds at least one byte, so data() is valid even when the driver reports a zero
// length.
unsigned int CompileStage(GLenum type, const char* source) {
  unsigned int id = glCreateShader(type);
  glShaderSource(id, 1, &source, nullptr);
  glCompileShader(id);
  GLint ok = 0;
  glGetShaderiv(id, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(id, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<size_t>(std::max(len, 1)), '\0');
    glGetShaderInfoLog(id, len, nullptr, log.data());
    TraceLog(LOG_WARNING, fmt::format("shader: the {} stage does not compile: {}",
                                      type == GL_VERTEX_SHADER ? "vertex" : "fragment", log.c_str()));
    glDeleteShader(id);
    return 0;
  }
  return id;
}

// Binds fixed attribute indices before linking. Every program, custom ones included, therefore
// reads attributes at the MESH_BUFFER_* indices that GlInit's batch VAO and UploadMesh's Attribute
// calls set up. Returns 0 after logging and deleting the program if linking fails.
unsigned int LinkProgram(unsigned int vs, unsigned int fs) {
  unsigned int p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glBindAttribLocation(p, MESH_BUFFER_POSITION, "vertexPosition");
  glBindAttribLocation(p, MESH_BUFFER_TEXCOORD, "vertexTexCoord");
  glBindAttribLocation(p, MESH_BUFFER_NORMAL, "vertexNormal");
  glBindAttribLocation(p, MESH_BUFFER_COLOR, "vertexColor");
  glBindAttribLocation(p, MESH_BUFFER_TANGENT, "vertexTangent");
  glBindAttribLocation(p, MESH_BUFFER_TEXCOORD2, "vertexTexCoord2");
  glBindAttribLocation(p, MESH_BUFFER_BONEIDS, "vertexBoneIds");
  glBindAttribLocation(p, MESH_BUFFER_BONEWEIGHTS, "vertexBoneWeights");
  glLinkProgram(p);
  // Detaching after the link does not change the linked program. It lets the caller's
  // glDeleteShader free the stage objects right away.
  glDetachShader(p, vs);
  glDetachShader(p, fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<size_t>(std::max(len, 1)), '\0');
    glGetProgramInfoLog(p, len, nullptr, log.data());
    TraceLog(LOG_WARNING, fmt::format("shader: the program does not link: {}", log.c_str()));
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// Starts from kNoShaderLocations and then queries each fixed name. A name the program lacks (or
// one the driver optimised out) yields -1, which SetMatrix and the callers' >= 0 tests skip.
void FillLocations(Shader& s) {
  s.locs = kNoShaderLocations;
  auto attrib = [&](int slot, const char* name) { s.locs[slot] = glGetAttribLocation(s.id, name); };
  auto uniform = [&](int slot, const char* name) { s.locs[slot] = glGetUniformLocation(s.id, name); };
  attrib(SHADER_LOC_VERTEX_POSITION, "vertexPosition");
  attrib(SHADER_LOC_VERTEX_TEXCOORD01, "vertexTexCoord");
  attrib(SHADER_LOC_VERTEX_TEXCOORD02, "vertexTexCoord2");
  attrib(SHADER_LOC_VERTEX_NORMAL, "vertexNormal");
  attrib(SHADER_LOC_VERTEX_TANGENT, "vertexTangent");
  attrib(SHADER_LOC_VERTEX_COLOR, "vertexColor");
  attrib(SHADER_LOC_VERTEX_BONEIDS, "vertexBoneIds");
  attrib(SHADER_LOC_VERTEX_BONEWEIGHTS, "vertexBoneWeights");
  uniform(SHADER_LOC_MATRIX_MVP, "mvp");
  uniform(SHADER_LOC_MATRIX_VIEW, "matView");
  uniform(SHADER_LOC_MATRIX_PROJECTION, "matProjection");
  uniform(SHADER_LOC_MATRIX_MODEL, "matModel");
  uniform(SHADER_LOC_MATRIX_NORMAL, "matNormal");
  uniform(SHADER_LOC_COLOR_DIFFUSE, "colDiffuse");
  uniform(SHADER_LOC_MAP_DIFFUSE, "texture0");
  uniform(SHADER_LOC_MAP_SPECULAR, "texture1");
  uniform(SHADER_LOC_MAP_NORMAL, "texture2");
  uniform(SHADER_LOC_BONE_MATRICES, "boneMatrices");
}

// Writes to the currently bound program, so the caller must call glUseProgram first. A negative
// location is ignored. The data is sent untransposed in the order MatrixToFloatV produces.
void SetMatrix(int loc, Matrix m) {
  if (loc < 0) return;
  auto f = MatrixToFloatV(m);
  glUniformMatrix4fv(loc, 1, GL_FALSE, f.data());
}

// ---- Batch --------------------------------------------------------------------------------------

void Flush() {
  Gl& g = G();
  // With no context the batch is thrown away. With no calls there is nothing to draw, but the
  // vectors are still cleared.
  if (!g.ok || g.calls.empty()) {
    g.vertices.clear();
    g.calls.clear();
    return;
  }
  // A current shader with id 0 means BeginShaderMode has not set one, or EndShaderMode reset it,
  // so the default program draws.
  const Shader& s = g.currentShader.id != 0 ? g.currentShader : g.defaultShader;
  glUseProgram(s.id);
  // Batch vertices already include the push transform from Vertex3, so the MVP here is just view
  // then projection. Under this matrix library's order, MatrixMultiply(a, b) applies a first.
  SetMatrix(s.locs[SHADER_LOC_MATRIX_MVP], MatrixMultiply(g.modelview, g.projection));
  SetMatrix(s.locs[SHADER_LOC_MATRIX_VIEW], g.modelview);
  SetMatrix(s.locs[SHADER_LOC_MATRIX_PROJECTION], g.projection);
  // colDiffuse is forced to white and texture0 to unit 0 for every flush, whatever a custom shader
  // was given earlier through SetShaderValue.
  if (s.locs[SHADER_LOC_COLOR_DIFFUSE] >= 0) glUniform4f(s.locs[SHADER_LOC_COLOR_DIFFUSE], 1, 1, 1, 1);
  if (s.locs[SHADER_LOC_MAP_DIFFUSE] >= 0) glUniform1i(s.locs[SHADER_LOC_MAP_DIFFUSE], 0);
  // Extra textures go on units 1..4 first. Unit 0 is made active afterwards because each
  // DrawCall's glBindTexture below targets the active unit.
  for (int i = 0; i < 4; ++i) {
    if (g.extraTextures[i] == 0) continue;
    glActiveTexture(GL_TEXTURE1 + i);
    glBindTexture(GL_TEXTURE_2D, g.extraTextures[i]);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  // The whole batch is re-uploaded with GL_STREAM_DRAW on every flush, and glBufferData resizes
  // the buffer to fit. The batch size is limited only by memory.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.vertices.size() * sizeof(Vertex)),
               g.vertices.data(), GL_STREAM_DRAW);
  for (const DrawCall& c : g.calls) {
    // Texture 0 in a call means the 1×1 white texture, so the fragment colour reduces to the
    // vertex colour.
    glBindTexture(GL_TEXTURE_2D, c.texture != 0 ? c.texture : g.defaultTexture);
    glDrawArrays(c.mode, c.first, c.count);
    ++Counters().draws;
  }
  // Leaves unit 0 with no texture. Unbinding the VAO keeps later attribute or element-buffer calls
  // from altering the batch VAO.
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(0);
  g.vertices.clear();
  g.calls.clear();
}

// Extends the last DrawCall, or opens a new one when the primitive or texture differs. Example:
// three triangle vertices with texture 5, then one line vertex, gives {TRIANGLES,5,0,3} and
// {LINES,5,3,1}.
void Emit(const Vertex& v, GLenum mode) {
  Gl& g = G();
  int index = static_cast<int>(g.vertices.size());
  if (g.calls.empty() || g.calls.back().mode != mode || g.calls.back().texture != g.texture) {
    g.calls.push_back({mode, g.texture, index, 0});
  }
  g.vertices.push_back(v);
  g.calls.back().count++;
}

}  // namespace

namespace batch {

// Sets the primitive that Vertex3 will build and resets the quad counter.
void Begin(Prim p) {
  G().prim = p;
  G().quadPending = 0;
}
// After End, Vertex3's kNone case drops further vertices until the next Begin.
void End() { G().prim = Prim::kNone; }
// Stores the default texture as 0 so it shares DrawCalls with untextured drawing. Takes effect on
// the next emitted vertex.
void SetTexture(unsigned int id) { G().texture = id == G().defaultTexture ? 0 : id; }
void TexCoord(float u, float v) {
  G().u = u;
  G().v = v;
}
void Colour(Color c) { G().color = c; }
// With no context, nothing is recorded. The transform is applied here on the CPU, so later matrix
// changes do not affect vertices already queued.
void Vertex3(float x, float y, float z) {
  Gl& g = G();
  if (!g.ok) return;
  Vector3 p{x, y, z};
  if (g.useTransform) p = Vector3Transform(p, g.transform);
  Vertex v{p.x, p.y, p.z, g.u, g.v, g.color.r, g.color.g, g.color.b, g.color.a};
  switch (g.prim) {
    case Prim::kLines:
      Emit(v, GL_LINES);
      break;
    case Prim::kTriangles:
      Emit(v, GL_TRIANGLES);
      break;
    case Prim::kQuads:
      // Quad corners wait in quad[] until the fourth arrives. Nothing is emitted for one to three
      // corners.
      g.quad[g.quadPending++] = v;
      if (g.quadPending == 4) {
        // Two triangles 0-1-2 and 0-2-3 keep the quad's winding.
        for (int i : {0, 1, 2, 0, 2, 3}) Emit(g.quad[i], GL_TRIANGLES);
        g.quadPending = 0;
      }
      break;
    case Prim::kNone:
      break;
  }
}
// 2D vertices sit at z = 0, inside the 0..1 depth range of Setup2D's orthographic projection.
void Vertex2(float x, float y) { Vertex3(x, y, 0); }
unsigned int DefaultTextureId() { return G().defaultTexture; }
bool GlReady() { return G().ok; }

}  // namespace batch

namespace {

// Resets the view and projection to the current target's 2D screen space.
void Setup2D() {
  // Top is 0 and bottom is the height, so y grows downward. Example: on an 800×600 target, (0,0)
  // maps to the top-left corner and (800,600) to the bottom-right. Any 2D camera in modelview is
  // also dropped.
  Gl& g = G();
  g.projection = MatrixOrtho(0, g.targetWidth, g.targetHeight, 0, 0, 1);
  g.modelview = MatrixIdentity();
}

// The blend equation is reset to add on every call, so subtract mode does not linger. Any mode not
// listed falls back to ordinary alpha blending.
void ApplyBlend(int mode) {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  switch (mode) {
    case BLEND_ADDITIVE:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case BLEND_MULTIPLIED:
      glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case BLEND_ADD_COLORS:
      glBlendFunc(GL_ONE, GL_ONE);
      break;
    case BLEND_SUBTRACT_COLORS:
      glBlendFunc(GL_ONE, GL_ONE);
      glBlendEquation(GL_FUNC_SUBTRACT);
      break;
    case BLEND_ALPHA_PREMULTIPLY:
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    default:
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
}

// Viewport of the default framebuffer: the back buffer in pixels.
void ScreenViewport() {
  // Uses the render size in pixels while targetWidth/targetHeight stay in screen units. The
  // orthographic projection then stretches screen units over the whole back buffer on high-density
  // displays.
  int fw = GetRenderWidth(), fh = GetRenderHeight();
  glViewport(0, 0, fw, fh);
}

}  // namespace

// ---- Life ---------------------------------------------------------------------------------------

void detail::GlInit() {
  // Resets all state first. ok must be true before LoadShaderFromMemory runs, because that
  // function returns an empty shader when Ready() is false.
  Gl& g = G();
  g = Gl{};
  g.ok = true;
  // Byte alignment lets tightly packed rows of any width upload and read back correctly. Example:
  // a 3-pixel RGB row of 9 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // nullptr sources select the built-in shaders. If they fail, defaultShader keeps id 0, and the
  // fallback in LoadShaderFromMemory then hands out that empty shader.
  g.defaultShader = LoadShaderFromMemory(nullptr, nullptr);
  // Untextured batch drawing and meshes with no diffuse map sample this texel, so texture × colour
  // equals colour.
  unsigned char white[4] = {255, 255, 255, 255};
  glGenTextures(1, &g.defaultTexture);
  ++Counters().texturesCreated;
  glBindTexture(GL_TEXTURE_2D, g.defaultTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The VAO records the three attribute pointers against vbo once. Flush only rebinds it and
  // re-uploads the data.
  glGenVertexArrays(1, &g.vao);
  glGenBuffers(1, &g.vbo);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glEnableVertexAttribArray(MESH_BUFFER_POSITION);
  glVertexAttribPointer(MESH_BUFFER_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(MESH_BUFFER_TEXCOORD);
  glVertexAttribPointer(MESH_BUFFER_TEXCOORD, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, u)));
  glEnableVertexAttribArray(MESH_BUFFER_COLOR);
  glVertexAttribPointer(MESH_BUFFER_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, r)));
  glBindVertexArray(0);
  g.vertices.reserve(8192);
  // raylib's defaults: alpha blending, back faces culled, counter-clockwise front faces, depth
  // test only in 3D.
  ApplyBlend(BLEND_ALPHA);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_DEPTH_TEST);
  // Multisampling is enabled only when the window was created with the MSAA hint.
  if (Window().flags & FLAG_MSAA_4X_HINT) glEnable(GL_MULTISAMPLE);
  // The initial target is the window, in screen units. GlBeginFrame and EndTextureMode set the
  // same values.
  g.targetWidth = Window().width;
  g.targetHeight = Window().height;
  ScreenViewport();
  Setup2D();
}

// Deletes only the objects GlInit created. Textures, meshes and shaders made by callers are not
// tracked here. The pending batch is cleared, not drawn.
void detail::GlShutdown() {
  Gl& g = G();
  if (!g.ok) return;
  g.calls.clear();
  g.vertices.clear();
  glDeleteBuffers(1, &g.vbo);
  glDeleteVertexArrays(1, &g.vao);
  glDeleteTextures(1, &g.defaultTexture);
  ++Counters().texturesDeleted;
  glDeleteProgram(g.defaultShader.id);
  g = Gl{};
}

// Each frame starts on the screen target with an empty transform stack and 2D projection. Nothing
// is cleared or flushed here.
void detail::GlBeginFrame() {
  Gl& g = G();
  if (!g.ok) return;
  g.currentFbo = 0;
  g.targetWidth = Window().width;
  g.targetHeight = Window().height;
  ScreenViewport();
  g.stack.clear();
  g.transform = MatrixIdentity();
  g.useTransform = false;
  Setup2D();
}

// Draws whatever the frame left queued.
void detail::GlEndFrame() { Flush(); }

// ---- State --------------------------------------------------------------------------------------

void rlDrawRenderBatchActive() { Flush(); }

// Each state change flushes first, because Flush draws with the GL state current at flush time.
// Without the flush, vertices queued earlier would be drawn with the new state.
void rlEnableBackfaceCulling() {
  if (!Ready()) return;
  Flush();
  glEnable(GL_CULL_FACE);
  G().cullEnabled = true;
}
void rlDisableBackfaceCulling() {
  if (!Ready()) return;
  Flush();
  glDisable(GL_CULL_FACE);
  G().cullEnabled = false;
}
void rlSetCullFace(int mode) {
  if (!Ready()) return;
  Flush();
  // Any value other than RL_CULL_FACE_FRONT selects back-face culling.
  glCullFace(mode == RL_CULL_FACE_FRONT ? GL_FRONT : GL_BACK);
}
void rlEnableDepthTest() {
  if (!Ready()) return;
  Flush();
  glEnable(GL_DEPTH_TEST);
}
void rlDisableDepthTest() {
  if (!Ready()) return;
  Flush();
  glDisable(GL_DEPTH_TEST);
}
void rlEnableDepthMask() {
  if (!Ready()) return;
  Flush();
  glDepthMask(GL_TRUE);
}
void rlDisableDepthMask() {
  if (!Ready()) return;
  Flush();
  glDepthMask(GL_FALSE);
}
void rlSetDepthFunc(int func) {
  if (!Ready()) return;
  Flush();
  // Only two depth functions are reachable: GL_ALWAYS for RL_DEPTH_ALWAYS and GL_LEQUAL for
  // anything else.
  glDepthFunc(func == RL_DEPTH_ALWAYS ? GL_ALWAYS : GL_LEQUAL);
}
// These raw binds do not flush. A later non-empty Flush makes unit 0 active and leaves it unbound,
// so such a bind does not survive one.
void rlActiveTextureSlot(int slot) {
  if (!Ready()) return;
  glActiveTexture(GL_TEXTURE0 + slot);
}
void rlEnableTexture(unsigned int id) {
  if (!Ready()) return;
  glBindTexture(GL_TEXTURE_2D, id);
}
void rlDisableTexture() {
  if (!Ready()) return;
  glBindTexture(GL_TEXTURE_2D, 0);
}
// Only stored. No GL state changes, so no context check is needed. The values apply at the next
// BeginMode3D.
void rlSetClipPlanes(double nearPlane, double farPlane) {
  G().nearPlane = nearPlane;
  G().farPlane = farPlane;
}
double rlGetCullDistanceNear() { return G().nearPlane; }
double rlGetCullDistanceFar() { return G().farPlane; }

// Saves the current transform and turns the CPU transform on. Vertex3 and DrawMesh ignore the
// transform while no push is outstanding.
void rlPushMatrix() {
  Gl& g = G();
  g.stack.push_back(g.transform);
  g.useTransform = true;
}
// A pop on an empty stack is ignored. The last pop restores the pre-push transform (identity after
// GlBeginFrame) and turns the transform off.
void rlPopMatrix() {
  Gl& g = G();
  if (g.stack.empty()) return;
  g.transform = g.stack.back();
  g.stack.pop_back();
  if (g.stack.empty()) g.useTransform = false;
}
void rlLoadIdentity() { G().transform = MatrixIdentity(); }
// Pre-multiplying makes the newest operation act on vertices first. Example: rlTranslatef(10,0,0)
// then rlScalef(2,2,2) maps (1,0,0) to (2,0,0) and then to (12,0,0).
void rlTranslatef(float x, float y, float z) {
  G().transform = MatrixMultiply(MatrixTranslate(x, y, z), G().transform);
}
void rlRotatef(float angle, float x, float y, float z) {
  // The angle is given in degrees and converted to radians. The axis vector is passed to
  // MatrixRotate as given.
  G().transform = MatrixMultiply(MatrixRotate({x, y, z}, angle * DEG2RAD), G().transform);
}
void rlScalef(float x, float y, float z) {
  G().transform = MatrixMultiply(MatrixScale(x, y, z), G().transform);
}
Matrix GetMatrixModelview() { return G().modelview; }
Matrix GetMatrixProjection() { return G().projection; }

// GL measures scissor y from the bottom, so the rectangle is flipped. On a render texture 600
// high, y=100 with h=50 gives 450. On screen it is also scaled to pixels: with an 800×600 window
// and 1600×1200 render size, (10,100,200,50) becomes (20,900,400,100).
void BeginScissorMode(int x, int y, int width, int height) {
  if (!Ready()) return;
  Flush();
  Gl& g = G();
  glEnable(GL_SCISSOR_TEST);
  if (g.currentFbo != 0) {
    glScissor(x, g.targetHeight - (y + height), width, height);
  } else {
    // Screen units to back-buffer pixels (they differ on high-density displays).
    float sx = Window().width > 0 ? static_cast<float>(GetRenderWidth()) / Window().width : 1.0f;
    float sy = Window().height > 0 ? static_cast<float>(GetRenderHeight()) / Window().height : 1.0f;
    glScissor(static_cast<int>(x * sx), static_cast<int>((Window().height - (y + height)) * sy),
              static_cast<int>(width * sx), static_cast<int>(height * sy));
  }
}
void EndScissorMode() {
  if (!Ready()) return;
  Flush();
  glDisable(GL_SCISSOR_TEST);
}

void BeginBlendMode(int mode) {
  if (!Ready()) return;
  Flush();
  G().blendMode = mode;
  ApplyBlend(mode);
}
// Always returns to alpha blending; earlier modes are not stacked.
void EndBlendMode() { BeginBlendMode(BLEND_ALPHA); }

// Clears colour and depth of whatever framebuffer is bound. If scissor mode is on, GL limits the
// clear to that rectangle.
void ClearBackground(Color c) {
  if (!Ready()) return;
  Flush();
  glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// ---- Shaders ------------------------------------------------------------------------------------

Shader LoadShaderDefault() { return G().defaultShader; }

// A null or empty source picks the built-in stage. Stage objects are deleted whether or not
// linking succeeds. On failure the default shader is returned. During GlInit that is still id 0,
// so no warning is logged and an empty shader comes back.
Shader LoadShaderFromMemory(const char* vsCode, const char* fsCode) {
  Shader s;
  if (!Ready()) return s;
  Gl& g = G();
  const char* vsrc = (vsCode != nullptr && *vsCode != 0) ? vsCode : kDefaultVs;
  const char* fsrc = (fsCode != nullptr && *fsCode != 0) ? fsCode : kDefaultFs;
  unsigned int vs = CompileStage(GL_VERTEX_SHADER, vsrc);
  unsigned int fs = CompileStage(GL_FRAGMENT_SHADER, fsrc);
  unsigned int program = 0;
  if (vs != 0 && fs != 0) program = LinkProgram(vs, fs);
  if (vs != 0) glDeleteShader(vs);
  if (fs != 0) glDeleteShader(fs);
  if (program == 0) {
    // Like raylib: a broken shader falls back to the default program, so drawing goes on.
    if (g.defaultShader.id != 0) TraceLog(LOG_WARNING, "shader: using the default shader instead");
    return g.defaultShader;
  }
  s.id = program;
  FillLocations(s);
  return s;
}

// Only checks the id, so a shader that fell back to the default also counts as valid.
bool IsShaderValid(Shader shader) { return shader.id != 0; }

// The default program is never deleted. If this shader is the batch shader, queued vertices are
// drawn with it first and the batch returns to the default.
void UnloadShader(Shader shader) {
  if (!Ready() || shader.id == 0 || shader.id == G().defaultShader.id) return;
  if (G().currentShader.id == shader.id) {
    Flush();
    G().currentShader = Shader{};
  }
  glDeleteProgram(shader.id);
}

int GetShaderLocation(Shader shader, const char* uniformName) {
  if (!Ready() || shader.id == 0) return -1;
  return glGetUniformLocation(shader.id, uniformName);
}

int GetShaderLocationAttrib(Shader shader, const char* attribName) {
  if (!Ready() || shader.id == 0) return -1;
  return glGetAttribLocation(shader.id, attribName);
}

// Flushes so queued vertices draw with the old uniform values, then leaves this program bound.
// Flush rebinds its own program, so that is harmless. value must hold count elements of the given
// type. Sampler values are texture unit numbers.
void SetShaderValueV(Shader shader, int loc, const void* value, int type, int count) {
  if (!Ready() || loc < 0 || shader.id == 0) return;
  Flush();
  glUseProgram(shader.id);
  const auto* f = static_cast<const float*>(value);
  const auto* i = static_cast<const int*>(value);
  switch (type) {
    case SHADER_UNIFORM_FLOAT:
      glUniform1fv(loc, count, f);
      break;
    case SHADER_UNIFORM_VEC2:
      glUniform2fv(loc, count, f);
      break;
    case SHADER_UNIFORM_VEC3:
      glUniform3fv(loc, count, f);
      break;
    case SHADER_UNIFORM_VEC4:
      glUniform4fv(loc, count, f);
      break;
    case SHADER_UNIFORM_INT:
    case SHADER_UNIFORM_SAMPLER2D:
      glUniform1iv(loc, count, i);
      break;
    case SHADER_UNIFORM_IVEC2:
      glUniform2iv(loc, count, i);
      break;
    case SHADER_UNIFORM_IVEC3:
      glUniform3iv(loc, count, i);
      break;
    case SHADER_UNIFORM_IVEC4:
      glUniform4iv(loc, count, i);
      break;
    default:
      TraceLog(LOG_WARNING, "shader: unknown uniform type");
      break;
  }
}

void SetShaderValue(Shader shader, int loc, const void* value, int type) {
  SetShaderValueV(shader, loc, value, type, 1);
}

// Same flush-then-use order as SetShaderValueV, for one untransposed 4×4 matrix.
void SetShaderValueMatrix(Shader shader, int loc, Matrix mat) {
  if (!Ready() || loc < 0 || shader.id == 0) return;
  Flush();
  glUseProgram(shader.id);
  SetMatrix(loc, mat);
}

// Reuses the slot already holding this texture, else the first empty one. When all four hold other
// textures, slot 3 is overwritten. The sampler gets unit slot+1 because unit 0 carries the batch
// texture. Example: slots {5,6,0,0} and texture 9 give slot 2 and unit 3.
void SetShaderValueTexture(Shader shader, int loc, Texture2D texture) {
  if (!Ready() || loc < 0 || shader.id == 0) return;
  Flush();
  Gl& g = G();
  int slot = -1;
  for (int k = 0; k < 4; ++k) {
    if (g.extraTextures[k] == texture.id || g.extraTextures[k] == 0) {
      slot = k;
      break;
    }
  }
  if (slot < 0) slot = 3;
  g.extraTextures[slot] = texture.id;
  glUseProgram(shader.id);
  glUniform1i(loc, slot + 1);
}

// Flushes so earlier vertices keep the previous shader. An id of 0 makes Flush use the default
// program.
void BeginShaderMode(Shader shader) {
  if (!Ready()) return;
  Flush();
  G().currentShader = shader;
}
// Also drops the extra texture bindings, so they do not leak into later default-shader drawing.
void EndShaderMode() {
  if (!Ready()) return;
  Flush();
  G().currentShader = Shader{};
  G().extraTextures = {};
}

// ---- Textures -----------------------------------------------------------------------------------

namespace {

// bytes is bytes per pixel. It sizes the upload check in LoadTextureFromImage and the read buffer
// in LoadImageFromTexture.
struct GlFormat {
  GLint internal;
  GLenum format;
  GLenum type;
  int bytes;  // per pixel
};

// Returns false and leaves *out untouched for any format not listed, compressed ones included.
// Callers then refuse the texture.
bool FormatOf(int pixelFormat, GlFormat* out) {
  switch (pixelFormat) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE:
      *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA:
      *out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R5G6B5:
      *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8:
      *out = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R5G5B5A1:
      *out = {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R4G4B4A4:
      *out = {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8:
      *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R32:
      *out = {GL_R32F, GL_RED, GL_FLOAT, 4};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R32G32B32:
      *out = {GL_RGB32F, GL_RGB, GL_FLOAT, 12};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R32G32B32A32:
      *out = {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R16:
      *out = {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R16G16B16:
      *out = {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 6};
      return true;
    case PIXELFORMAT_UNCOMPRESSED_R16G16B16A16:
      *out = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8};
      return true;
    default:
      return false;
  }
}

}  // namespace

// Expects mip levels stored back to back, each half the previous size and at least 1. Example: a
// 4×2 RGBA image with 3 levels needs 32+8+4 = 44 bytes. Empty data is allowed: storage is
// allocated with undefined contents, as LoadRenderTexture uses.
Texture2D LoadTextureFromImage(const Image& image) {
  Texture2D t{};
  if (!Ready() || image.width <= 0 || image.height <= 0) return t;
  GlFormat f;
  if (!FormatOf(image.format, &f)) {
    TraceLog(LOG_WARNING, fmt::format("texture: pixel format {} is not supported", image.format));
    return t;
  }
  int levels = std::max(image.mipmaps, 1);
  size_t need = 0;
  for (int l = 0, w = image.width, h = image.height; l < levels;
       ++l, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
    need += static_cast<size_t>(w) * h * f.bytes;
  if (!image.data.empty() && image.data.size() < need) {
    TraceLog(LOG_WARNING, "texture: the image holds fewer bytes than its size needs");
    return t;
  }
  glGenTextures(1, &t.id);
  ++Counters().texturesCreated;
  glBindTexture(GL_TEXTURE_2D, t.id);
  size_t offset = 0;
  for (int l = 0, w = image.width, h = image.height; l < levels;
       ++l, w = std::max(w / 2, 1), h = std::max(h / 2, 1)) {
    // A null pointer makes GL allocate the level without copying any pixels.
    const void* px = image.data.empty() ? nullptr : image.data.data() + offset;
    glTexImage2D(GL_TEXTURE_2D, l, f.internal, w, h, 0, f.format, f.type, px);
    offset += static_cast<size_t>(w) * h * f.bytes;
  }
  // Grayscale is spread to RGB with alpha 1. Gray-alpha stores alpha in the green channel, which
  // the swizzle moves to alpha.
  if (image.format == PIXELFORMAT_UNCOMPRESSED_GRAYSCALE) {
    GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else if (image.format == PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA) {
    GLint swizzle[] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  // Limits sampling to the uploaded levels, so a partial mip chain stays complete under a mipmap
  // filter.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  t.width = image.width;
  t.height = image.height;
  t.mipmaps = levels;
  t.format = image.format;
  return t;
}

// An unreadable or invalid file yields an empty texture, with no GL calls made.
Texture2D LoadTexture(const char* fileName) {
  Image img = LoadImage(fileName);
  if (!IsImageValid(img)) return Texture2D{};
  return LoadTextureFromImage(img);
}

// All five fields must be positive. A default-constructed Texture2D and any failed load return
// false.
bool IsTextureValid(Texture2D t) {
  return t.id > 0 && t.width > 0 && t.height > 0 && t.format > 0 && t.mipmaps > 0;
}

// Flushes first because queued draw calls may still reference this id. The default white texture
// is never deleted.
void UnloadTexture(Texture2D t) {
  if (!Ready() || t.id == 0 || t.id == G().defaultTexture) return;
  Flush();
  glDeleteTextures(1, &t.id);
  ++Counters().texturesDeleted;
}

// Replaces all of level 0. pixels must hold width × height × bytes in the texture's own format.
// Formats FormatOf rejects are ignored.
void UpdateTexture(Texture2D t, const void* pixels) {
  if (!Ready() || t.id == 0 || pixels == nullptr) return;
  GlFormat f;
  if (!FormatOf(t.format, &f)) return;
  Flush();
  glBindTexture(GL_TEXTURE_2D, t.id);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, f.format, f.type, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Reads level 0 only, tightly packed thanks to GL_PACK_ALIGNMENT 1. Rows come back in upload
// order, with no vertical flip (unlike LoadImageFromScreen).
Image LoadImageFromTexture(Texture2D t) {
  Image img{};
  GlFormat f;
  if (!Ready() || t.id == 0 || t.width <= 0 || t.height <= 0 || !FormatOf(t.format, &f)) return img;
  Flush();
  img.data.resize(static_cast<size_t>(t.width) * t.height * f.bytes);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glGetTexImage(GL_TEXTURE_2D, 0, f.format, f.type, img.data.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  img.width = t.width;
  img.height = t.height;
  img.mipmaps = 1;
  img.format = t.format;
  return img;
}

// Lifts the MAX_LEVEL cap that LoadTextureFromImage set, then lets GL build the full chain.
// Example: 640×480 gives 1 + floor(log2 640) = 10 levels. The min filter is unchanged, so a
// single-level texture keeps sampling level 0 until SetTextureFilter picks a mipmap filter.
void GenTextureMipmaps(Texture2D* t) {
  if (!Ready() || t == nullptr || t->id == 0) return;
  glBindTexture(GL_TEXTURE_2D, t->id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
  glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  t->mipmaps = 1 + static_cast<int>(std::floor(std::log2(std::max(t->width, t->height))));
}

// The mipmap variants depend on t.mipmaps of the struct passed in, so pass the one
// GenTextureMipmaps updated. The anisotropy level is clamped to the driver maximum and applied
// only if the extension exists. Unknown filters change nothing.
void SetTextureFilter(Texture2D t, int filter) {
  if (!Ready() || t.id == 0) return;
  bool mips = t.mipmaps > 1;
  GLint minF = GL_NEAREST, magF = GL_NEAREST;
  float aniso = 0;
  switch (filter) {
    case TEXTURE_FILTER_POINT:
      minF = mips ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
      break;
    case TEXTURE_FILTER_BILINEAR:
      minF = mips ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
      magF = GL_LINEAR;
      break;
    case TEXTURE_FILTER_TRILINEAR:
      if (!mips) TraceLog(LOG_WARNING, "texture: trilinear filtering needs mipmaps; using bilinear");
      minF = mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
      magF = GL_LINEAR;
      break;
    case TEXTURE_FILTER_ANISOTROPIC_4X:
    case TEXTURE_FILTER_ANISOTROPIC_8X:
    case TEXTURE_FILTER_ANISOTROPIC_16X:
      minF = mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
      magF = GL_LINEAR;
      aniso = filter == TEXTURE_FILTER_ANISOTROPIC_4X
                  ? 4.0f
                  : (filter == TEXTURE_FILTER_ANISOTROPIC_8X ? 8.0f : 16.0f);
      break;
    default:
      return;
  }
  glBindTexture(GL_TEXTURE_2D, t.id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minF);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magF);
  if (aniso > 0 && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
    float maxAniso = 1;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(aniso, maxAniso));
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Sets both axes to the same mode. Unknown values mean repeat. Mirror-clamp falls back to
// clamp-to-edge when the extension is absent.
void SetTextureWrap(Texture2D t, int wrap) {
  if (!Ready() || t.id == 0) return;
  GLint w = GL_REPEAT;
  switch (wrap) {
    case TEXTURE_WRAP_CLAMP:
      w = GL_CLAMP_TO_EDGE;
      break;
    case TEXTURE_WRAP_MIRROR_REPEAT:
      w = GL_MIRRORED_REPEAT;
      break;
    case TEXTURE_WRAP_MIRROR_CLAMP:
      w = epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ? GL_MIRROR_CLAMP_TO_EDGE
                                                                        : GL_CLAMP_TO_EDGE;
      break;
    default:
      break;
  }
  glBindTexture(GL_TEXTURE_2D, t.id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, w);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, w);
  glBindTexture(GL_TEXTURE_2D, 0);
}

GlCounters GetGlCounters() { return Counters(); }

// Describes the 1×1 white texture. UnloadTexture and UnloadMaterial refuse its id.
Texture2D GetTextureDefault() {
  Texture2D t{};
  if (!Ready()) return t;
  t.id = G().defaultTexture;
  t.width = t.height = t.mipmaps = 1;
  t.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
  return t;
}

// ---- Framebuffers -------------------------------------------------------------------------------

unsigned int rlLoadFramebuffer() {
  // Returns only a name. GL creates the framebuffer object on its first bind, which
  // rlFramebufferAttach performs.
  if (!Ready()) return 0;
  unsigned int id = 0;
  glGenFramebuffers(1, &id);
  return id;
}

// Makes a 24-bit depth renderbuffer or texture. Only textures count in texturesCreated. The
// texture uses nearest filtering and edge clamping so it can be sampled as a depth map.
unsigned int rlLoadTextureDepth(int width, int height, bool useRenderBuffer) {
  if (!Ready() || width <= 0 || height <= 0) return 0;
  unsigned int id = 0;
  if (useRenderBuffer) {
    glGenRenderbuffers(1, &id);
    glBindRenderbuffer(GL_RENDERBUFFER, id);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return id;
  }
  glGenTextures(1, &id);
  ++Counters().texturesCreated;
  glBindTexture(GL_TEXTURE_2D, id);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

// attachType picks depth, stencil or colour attachment n. texType chooses a renderbuffer, a 2D
// texture, or otherwise a cube face at that offset from +X. The previously current framebuffer is
// restored afterwards.
void rlFramebufferAttach(unsigned int fboId, unsigned int texId, int attachType, int texType, int mipLevel) {
  if (!Ready() || fboId == 0) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fboId);
  GLenum point = GL_COLOR_ATTACHMENT0;
  if (attachType == RL_ATTACHMENT_DEPTH)
    point = GL_DEPTH_ATTACHMENT;
  else if (attachType == RL_ATTACHMENT_STENCIL)
    point = GL_STENCIL_ATTACHMENT;
  else
    point = GL_COLOR_ATTACHMENT0 + attachType;
  if (texType == RL_ATTACHMENT_RENDERBUFFER)
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, texId);
  else if (texType == RL_ATTACHMENT_TEXTURE2D)
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, texId, mipLevel);
  else
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_CUBE_MAP_POSITIVE_X + texType, texId, mipLevel);
  // GL 3.3 calls a framebuffer incomplete when its draw buffer names a missing colour attachment,
  // so a depth-only target (a shadow map) must draw and read no colour.
  GLint colourType = GL_NONE;
  // Checked after every attach, so the order of attachments does not matter. Attaching colour
  // after depth switches the draw and read buffers back on.
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &colourType);
  GLenum buffer = colourType == GL_NONE ? GL_NONE : GL_COLOR_ATTACHMENT0;
  glDrawBuffer(buffer);
  glReadBuffer(buffer);
  glBindFramebuffer(GL_FRAMEBUFFER, G().currentFbo);
}

// Binds the target only for the status query, then restores the current framebuffer. Failures are
// logged with the GL status code.
bool rlFramebufferComplete(unsigned int id) {
  if (!Ready() || id == 0) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, id);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, G().currentFbo);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    TraceLog(LOG_WARNING, fmt::format("framebuffer {} is not complete (status 0x{:x})", id, status));
  }
  return status == GL_FRAMEBUFFER_COMPLETE;
}

// If the target is bound, the screen is rebound first so currentFbo never names a deleted object.
void rlUnloadFramebuffer(unsigned int id) {
  if (!Ready() || id == 0) return;
  Flush();
  if (G().currentFbo == id) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    G().currentFbo = 0;
  }
  glDeleteFramebuffers(1, &id);
}

// Textures and renderbuffers have separate name spaces, so one id can name both. A renderbuffer is
// deleted only when no texture has that id.
void rlUnloadTexture(unsigned int id) {
  if (!Ready() || id == 0) return;
  Flush();
  if (glIsRenderbuffer(id) && !glIsTexture(id)) {
    glDeleteRenderbuffers(1, &id);
    return;
  }
  glDeleteTextures(1, &id);
  ++Counters().texturesDeleted;
}

// Creates an RGBA8 colour texture with no data and a depth texture of the same size. If the
// framebuffer is incomplete, all three objects are released and an empty target is returned.
RenderTexture2D LoadRenderTexture(int width, int height) {
  RenderTexture2D rt{};
  if (!Ready() || width <= 0 || height <= 0) return rt;
  rt.id = rlLoadFramebuffer();
  if (rt.id == 0) return rt;
  Image blank{{}, width, height, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
  rt.texture = LoadTextureFromImage(blank);
  rt.depth = {rlLoadTextureDepth(width, height, false), width, height, 1, 19};
  rlFramebufferAttach(rt.id, rt.texture.id, RL_ATTACHMENT_COLOR_CHANNEL0, RL_ATTACHMENT_TEXTURE2D, 0);
  rlFramebufferAttach(rt.id, rt.depth.id, RL_ATTACHMENT_DEPTH, RL_ATTACHMENT_TEXTURE2D, 0);
  if (!rlFramebufferComplete(rt.id)) {
    UnloadRenderTexture(rt);
    return RenderTexture2D{};
  }
  return rt;
}

// A depth-only or colour-only target also counts as valid.
bool IsRenderTextureValid(RenderTexture2D t) { return t.id > 0 && (t.depth.id > 0 || t.texture.id > 0); }

// The colour texture goes through UnloadTexture so it is counted, the depth through
// rlUnloadTexture, and the framebuffer last.
void UnloadRenderTexture(RenderTexture2D t) {
  if (!Ready()) return;
  if (t.texture.id != 0) UnloadTexture(t.texture);
  if (t.depth.id != 0) rlUnloadTexture(t.depth.id);
  rlUnloadFramebuffer(t.id);
}

// Size comes from the colour texture, or from the depth texture for depth-only targets. Setup2D
// drops any 2D camera. Targets do not nest: EndTextureMode always returns to the screen.
void BeginTextureMode(RenderTexture2D target) {
  if (!Ready()) return;
  Flush();
  Gl& g = G();
  glBindFramebuffer(GL_FRAMEBUFFER, target.id);
  g.currentFbo = target.id;
  int w = target.texture.width > 0 ? target.texture.width : target.depth.width;
  int h = target.texture.height > 0 ? target.texture.height : target.depth.height;
  g.targetWidth = w;
  g.targetHeight = h;
  glViewport(0, 0, w, h);
  Setup2D();
}

// Restores the screen target, pixel viewport and 2D projection, exactly as GlBeginFrame does.
void EndTextureMode() {
  if (!Ready()) return;
  Flush();
  Gl& g = G();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  g.currentFbo = 0;
  g.targetWidth = Window().width;
  g.targetHeight = Window().height;
  ScreenViewport();
  Setup2D();
}

// ---- Modes --------------------------------------------------------------------------------------

void BeginMode2D(Camera2D camera) {
  if (!Ready()) return;
  Flush();
  // Replaces the view matrix outright; it does not combine with an earlier camera.
  G().modelview = GetCameraMatrix2D(camera);
}

void EndMode2D() {
  if (!Ready()) return;
  Flush();
  G().modelview = MatrixIdentity();
}

void BeginMode3D(Camera3D camera) {
  if (!Ready()) return;
  Flush();
  Gl& g = G();
  // Example: an 800×600 target gives 1.333. A zero height falls back to 1.
  float aspect = g.targetHeight > 0 ? static_cast<float>(g.targetWidth) / g.targetHeight : 1.0f;
  g.projection = GetCameraProjection(camera, aspect, g.nearPlane, g.farPlane);
  g.modelview = GetCameraMatrix(camera);
  // Depth testing is switched on for 3D. EndMode3D switches it off and restores the 2D projection
  // and view.
  glEnable(GL_DEPTH_TEST);
}

void EndMode3D() {
  if (!Ready()) return;
  Flush();
  Setup2D();
  glDisable(GL_DEPTH_TEST);
}

// Both helpers use the screen size in screen units, not the current render target's size.
Vector2 GetWorldToScreen(Vector3 position, Camera camera) {
  return GetWorldToScreenEx(position, camera, GetScreenWidth(), GetScreenHeight());
}

Ray GetScreenToWorldRay(Vector2 position, Camera camera) {
  return GetScreenToWorldRayEx(position, camera, GetScreenWidth(), GetScreenHeight());
}

// ---- Meshes -------------------------------------------------------------------------------------

namespace {

// An empty vector creates no buffer and leaves *id at 0, which Attribute and DrawMesh treat as an
// absent attribute.
template <typename T>
void Buffer(unsigned int* id, const std::vector<T>& data, GLenum usage) {
  if (data.empty()) return;
  glGenBuffers(1, id);
  glBindBuffer(GL_ARRAY_BUFFER, *id);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), usage);
}

// Records into the bound VAO. Id 0 disables the array, so the constant set by glVertexAttrib in
// DrawMesh is used. A stride of 0 means tightly packed.
void Attribute(unsigned int id, int loc, int size, GLenum type, bool normalised) {
  if (id == 0) {
    glDisableVertexAttribArray(loc);
    return;
  }
  glBindBuffer(GL_ARRAY_BUFFER, id);
  glVertexAttribPointer(loc, size, type, normalised ? GL_TRUE : GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(loc);
}

}  // namespace

// Creates one VAO per mesh. A second upload is refused, so call UnloadMesh first. Indices are
// unsigned short, so only vertices 0..65535 can be addressed.
void UploadMesh(Mesh* mesh, bool dynamic) {
  if (!Ready() || mesh == nullptr) return;
  if (mesh->vaoId != 0) {
    TraceLog(LOG_WARNING, fmt::format("mesh: already uploaded (vao {})", mesh->vaoId));
    return;
  }
  GLenum usage = dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  glGenVertexArrays(1, &mesh->vaoId);
  ++Counters().meshesUploaded;
  glBindVertexArray(mesh->vaoId);
  auto& ids = mesh->vboId;
  // Clears old ids so buffers that are not created stay 0.
  ids = {};
  // Skinned meshes draw their CPU-skinned copies when they have them.
  Buffer(&ids[MESH_BUFFER_POSITION], mesh->animVertices.empty() ? mesh->vertices : mesh->animVertices, usage);
  // A fresh position buffer gets a new stamp, so GetMeshPositionsRevision differs from any earlier
  // upload.
  Stamps().stamp(ids[MESH_BUFFER_POSITION]);
  Buffer(&ids[MESH_BUFFER_TEXCOORD], mesh->texcoords, usage);
  Buffer(&ids[MESH_BUFFER_NORMAL], mesh->animNormals.empty() ? mesh->normals : mesh->animNormals, usage);
  Buffer(&ids[MESH_BUFFER_COLOR], mesh->colors, usage);
  Buffer(&ids[MESH_BUFFER_TANGENT], mesh->tangents, usage);
  Buffer(&ids[MESH_BUFFER_TEXCOORD2], mesh->texcoords2, usage);
  Buffer(&ids[MESH_BUFFER_BONEIDS], mesh->boneIds, usage);
  Buffer(&ids[MESH_BUFFER_BONEWEIGHTS], mesh->boneWeights, usage);
  Attribute(ids[MESH_BUFFER_POSITION], MESH_BUFFER_POSITION, 3, GL_FLOAT, false);
  Attribute(ids[MESH_BUFFER_TEXCOORD], MESH_BUFFER_TEXCOORD, 2, GL_FLOAT, false);
  Attribute(ids[MESH_BUFFER_NORMAL], MESH_BUFFER_NORMAL, 3, GL_FLOAT, false);
  Attribute(ids[MESH_BUFFER_COLOR], MESH_BUFFER_COLOR, 4, GL_UNSIGNED_BYTE, true);
  Attribute(ids[MESH_BUFFER_TANGENT], MESH_BUFFER_TANGENT, 4, GL_FLOAT, false);
  Attribute(ids[MESH_BUFFER_TEXCOORD2], MESH_BUFFER_TEXCOORD2, 2, GL_FLOAT, false);
  Attribute(ids[MESH_BUFFER_BONEIDS], MESH_BUFFER_BONEIDS, 4, GL_UNSIGNED_BYTE, false);
  Attribute(ids[MESH_BUFFER_BONEWEIGHTS], MESH_BUFFER_BONEWEIGHTS, 4, GL_FLOAT, false);
  if (!mesh->indices.empty()) {
    glGenBuffers(1, &ids[MESH_BUFFER_INDICES]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ids[MESH_BUFFER_INDICES]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(unsigned short)), mesh->indices.data(),
                 usage);
  }
  // The VAO is unbound before any buffer unbind, because the element-array binding is VAO state
  // and would otherwise be lost.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// offset and dataSize are in bytes, and the buffer must already be large enough. A write to the
// position buffer bumps its stamp.
void UpdateMeshBuffer(const Mesh& mesh, int index, const void* data, int dataSize, int offset) {
  if (!Ready() || index < 0 || index >= MAX_MESH_VERTEX_BUFFERS || mesh.vboId[index] == 0 || data == nullptr)
    return;
  glBindBuffer(GL_ARRAY_BUFFER, mesh.vboId[index]);
  glBufferSubData(GL_ARRAY_BUFFER, offset, dataSize, data);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (index == MESH_BUFFER_POSITION) Stamps().stamp(mesh.vboId[index]);
}

// Returns 0 for a mesh never uploaded, for one with an empty position array, or after UnloadMesh.
std::uint64_t GetMeshPositionsRevision(const Mesh& mesh) {
  const positionStamps& s = Stamps();
  auto it = s.byBuffer.find(mesh.vboId[MESH_BUFFER_POSITION]);
  return it == s.byBuffer.end() ? 0 : it->second;
}

void UnloadMesh(Mesh* mesh) {
  if (mesh == nullptr) return;
  // The stamp is erased even with no context, so a reused buffer id starts fresh.
  Stamps().byBuffer.erase(mesh->vboId[MESH_BUFFER_POSITION]);
  if (Ready()) {
    for (unsigned int& id : mesh->vboId)
      if (id != 0) glDeleteBuffers(1, &id);
    if (mesh->vaoId != 0) {
      glDeleteVertexArrays(1, &mesh->vaoId);
      ++Counters().meshesUnloaded;
    }
  }
  *mesh = Mesh{};
}

// Draws at once, outside the batch. The batch is flushed first because this call changes the
// program, VAO and texture units. Uniforms are set only where the shader has them.
void DrawMesh(const Mesh& mesh, const Material& material, Matrix transform) {
  if (!Ready() || mesh.vaoId == 0) return;
  Flush();
  Gl& g = G();
  const Shader& s = material.shader.id != 0 ? material.shader : g.defaultShader;
  glUseProgram(s.id);
  if (s.locs[SHADER_LOC_COLOR_DIFFUSE] >= 0) {
    Vector4 c = ColorNormalize(material.maps[MATERIAL_MAP_DIFFUSE].color);
    glUniform4f(s.locs[SHADER_LOC_COLOR_DIFFUSE], c.x, c.y, c.z, c.w);
  }
  if (s.locs[SHADER_LOC_COLOR_SPECULAR] >= 0) {
    Vector4 c = ColorNormalize(material.maps[MATERIAL_MAP_SPECULAR].color);
    glUniform4f(s.locs[SHADER_LOC_COLOR_SPECULAR], c.x, c.y, c.z, c.w);
  }
  // The push transform is applied after the mesh's own transform, matching what Vertex3 does for
  // batch vertices.
  Matrix model = g.useTransform ? MatrixMultiply(transform, g.transform) : transform;
  SetMatrix(s.locs[SHADER_LOC_MATRIX_VIEW], g.modelview);
  SetMatrix(s.locs[SHADER_LOC_MATRIX_PROJECTION], g.projection);
  SetMatrix(s.locs[SHADER_LOC_MATRIX_MODEL], model);
  // The inverse-transpose keeps normals perpendicular under non-uniform scaling.
  SetMatrix(s.locs[SHADER_LOC_MATRIX_NORMAL], MatrixTranspose(MatrixInvert(model)));
  // Model, then view, then projection, in MatrixMultiply's apply-first-argument-first order.
  SetMatrix(s.locs[SHADER_LOC_MATRIX_MVP], MatrixMultiply(MatrixMultiply(model, g.modelview), g.projection));
  // Bone matrices are flattened into one float array and uploaded as one uniform array of
  // mesh.boneMatrices.size() matrices.
  if (s.locs[SHADER_LOC_BONE_MATRICES] >= 0 && !mesh.boneMatrices.empty()) {
    std::vector<float> bones;
    bones.reserve(mesh.boneMatrices.size() * 16);
    for (const Matrix& m : mesh.boneMatrices) {
      auto f = MatrixToFloatV(m);
      bones.insert(bones.end(), f.begin(), f.end());
    }
    glUniformMatrix4fv(s.locs[SHADER_LOC_BONE_MATRICES], static_cast<GLsizei>(mesh.boneMatrices.size()),
                       GL_FALSE, bones.data());
  }
  // Textures of the material's maps on units 0..n; unit i is named by the map's shader slot.
  int unit = 0;
  // 1 marks a 2D binding and 2 a cube-map binding, so the cleanup loop unbinds the matching
  // target.
  std::array<int, MAX_MATERIAL_MAPS> used{};
  for (int i = 0; i < MAX_MATERIAL_MAPS; ++i) {
    unsigned int id = material.maps[i].texture.id;
    // A diffuse map with no texture samples the white texture, so the colour comes from colDiffuse
    // alone.
    if (i == MATERIAL_MAP_DIFFUSE && id == 0) id = g.defaultTexture;
    if (id == 0) continue;
    glActiveTexture(GL_TEXTURE0 + unit);
    bool cube = i == MATERIAL_MAP_CUBEMAP || i == MATERIAL_MAP_IRRADIANCE || i == MATERIAL_MAP_PREFILTER;
    glBindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, id);
    // Map i's sampler is looked up at SHADER_LOC_MAP_DIFFUSE + i, and units are packed. Example:
    // textures only in maps 0 and 2 use units 0 and 1.
    if (s.locs[SHADER_LOC_MAP_DIFFUSE + i] >= 0) glUniform1i(s.locs[SHADER_LOC_MAP_DIFFUSE + i], unit);
    used[unit] = cube ? 2 : 1;
    ++unit;
  }
  glBindVertexArray(mesh.vaoId);
  // Missing attributes read constants: opaque white colour, zero tangent and second coordinates.
  if (mesh.vboId[MESH_BUFFER_COLOR] == 0) glVertexAttrib4f(MESH_BUFFER_COLOR, 1, 1, 1, 1);
  if (mesh.vboId[MESH_BUFFER_TANGENT] == 0) glVertexAttrib4f(MESH_BUFFER_TANGENT, 0, 0, 0, 0);
  if (mesh.vboId[MESH_BUFFER_TEXCOORD2] == 0) glVertexAttrib2f(MESH_BUFFER_TEXCOORD2, 0, 0);
  if (mesh.vboId[MESH_BUFFER_TEXCOORD] == 0) glVertexAttrib2f(MESH_BUFFER_TEXCOORD, 0, 0);
  // Normals default to (0,0,1).
  if (mesh.vboId[MESH_BUFFER_NORMAL] == 0) glVertexAttrib3f(MESH_BUFFER_NORMAL, 0, 0, 1);
  if (mesh.vboId[MESH_BUFFER_INDICES] != 0) {
    // Indexed meshes draw triangleCount × 3 indices. Unindexed meshes draw vertexCount vertices,
    // and both counts must match the uploaded data.
    glDrawElements(GL_TRIANGLES, mesh.triangleCount * 3, GL_UNSIGNED_SHORT, nullptr);
  } else {
    glDrawArrays(GL_TRIANGLES, 0, mesh.vertexCount);
  }
  ++Counters().draws;
  glBindVertexArray(0);
  // Unbinds every unit used above, so a later Flush does not sample a stale material texture.
  for (int u = 0; u < unit; ++u) {
    glActiveTexture(GL_TEXTURE0 + u);
    glBindTexture(used[u] == 2 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}

// Makes no GL calls. With no context, the shader is empty and the diffuse texture has id 0.
Material LoadMaterialDefault() {
  Material m;
  m.shader = G().defaultShader;
  m.maps[MATERIAL_MAP_DIFFUSE].texture = GetTextureDefault();
  m.maps[MATERIAL_MAP_DIFFUSE].color = WHITE;
  m.maps[MATERIAL_MAP_SPECULAR].color = WHITE;
  return m;
}

// UnloadShader already skips the default program, and the default texture is skipped here. Any
// other texture is deleted, even if other materials still use it.
void UnloadMaterial(Material material) {
  if (!Ready()) return;
  UnloadShader(material.shader);
  for (const MaterialMap& map : material.maps) {
    if (map.texture.id != 0 && map.texture.id != G().defaultTexture) UnloadTexture(map.texture);
  }
}

// ---- Screen read-back ---------------------------------------------------------------------------

Image LoadImageFromScreen() {
  // Reads the back buffer at render size, in pixels rather than screen units. The caller's read
  // framebuffer binding is restored afterwards.
  Image img{};
  if (!Ready()) return img;
  Flush();
  int w = GetRenderWidth(), h = GetRenderHeight();
  if (w <= 0 || h <= 0) return img;
  img.width = w;
  img.height = h;
  img.mipmaps = 1;
  img.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
  img.data.resize(static_cast<size_t>(w) * h * 4);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.data.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  // GL rows run bottom-up; images run top-down. The back buffer's alpha is not meaningful.
  ImageFlipVertical(&img);
  for (size_t i = 3; i < img.data.size(); i += 4) img.data[i] = 255;
  return img;
}

}  // namespace rl
