// Encoders: binary glTF through tinygltf (whose header stays in this file) and PNG through zlib.
#include <tiny_gltf.h>
#include <zlib.h>

#include <cstring>
#include <sstream>
#include <string>

#include "korrin/base/base.h"
#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/vecmath.h"

namespace assetgen {
namespace {

// Collects the one binary buffer; every view starts on a 4-byte boundary and padding is zero.
class BinWriter {
 public:
  explicit BinWriter(tinygltf::Model& m) : m_(m) {}

  // Pads the blob with zeros to the next multiple of 4 before appending, so a 6-byte blob moves
  // the next view's byteOffset to 8. All views point at buffer 0, the single buffer that Close
  // adds. Returns the new view's index.
  int View(const void* data, std::size_t size, int target) {
    while (bin_.size() % 4 != 0) bin_.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = bin_.size();
    v.byteLength = size;
    v.target = target;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bin_.insert(bin_.end(), p, p + size);
    m_.bufferViews.push_back(std::move(v));
    return int(m_.bufferViews.size() - 1);
  }

  // Wraps a fresh view in an accessor and returns the accessor's index. The count is the number of
  // items, not bytes. When minMax is set, T is read as a run of floats, sizeof(T)/4 per item, and
  // per-component bounds are recorded. This means T must hold only floats.
  template <typename T>
  int Accessor(const std::vector<T>& items, int componentType, int type, int target, bool minMax = false,
               bool normalized = false) {
    tinygltf::Accessor a;
    a.bufferView = View(items.data(), items.size() * sizeof(T), target);
    a.componentType = componentType;
    a.type = type;
    a.count = items.size();
    a.normalized = normalized;
    // Bounds start at ±1e30 so that the first item replaces them. An empty vector gets no bounds.
    if (minMax && !items.empty()) {
      constexpr std::size_t n = sizeof(T) / sizeof(float);
      const float* f = reinterpret_cast<const float*>(items.data());
      a.minValues.assign(n, 1e30);
      a.maxValues.assign(n, -1e30);
      for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t c = 0; c < n; ++c) {
          a.minValues[c] = std::min(a.minValues[c], double(f[i * n + c]));
          a.maxValues[c] = std::max(a.maxValues[c], double(f[i * n + c]));
        }
      }
    }
    m_.accessors.push_back(std::move(a));
    return int(m_.accessors.size() - 1);
  }

  // Must run once, after every View call. It moves the collected bytes into the model as buffer 0,
  // which every view already references.
  void Close() {
    while (bin_.size() % 4 != 0) bin_.push_back(0);
    tinygltf::Buffer b;
    b.data = std::move(bin_);
    m_.buffers.push_back(std::move(b));
  }

 private:
  // Non-owning reference; the model must outlive this writer.
  tinygltf::Model& m_;
  std::vector<std::uint8_t> bin_;
};

// Converts to the double triple that tinygltf uses for node translations.
std::vector<double> Vec(Vector3 v) { return {double(v.x), double(v.y), double(v.z)}; }

}  // namespace

std::vector<std::uint8_t> EncodeGlb(const Model& model) {
  tinygltf::Model m;
  m.asset.version = "2.0";
  m.asset.generator = "velmora assetgen";
  BinWriter bw(m);
  const auto& joints = model.skeleton.joints;
  const int nj = int(joints.size());

  // Joints first, in skeleton order, so a joint's node index equals its skin index.
  for (int j = 0; j < nj; ++j) {
    tinygltf::Node n;
    n.name = joints[std::size_t(j)].name;
    // A root keeps its absolute bind position. A child stores the offset from its parent's bind
    // position, e.g. a parent at (0,1,0) and a child at (0,1.5,0) give (0,0.5,0).
    int par = joints[std::size_t(j)].parent;
    Vector3 t =
        par < 0 ? joints[std::size_t(j)].bind : joints[std::size_t(j)].bind - joints[std::size_t(par)].bind;
    n.translation = Vec(t);
    m.nodes.push_back(std::move(n));
  }
  // Children are linked in a second pass, once a node exists for every joint, so a parent listed
  // after its child can still be indexed.
  for (int j = 0; j < nj; ++j) {
    int par = joints[std::size_t(j)].parent;
    if (par >= 0) m.nodes[std::size_t(par)].children.push_back(j);
  }
  tinygltf::Scene scene;
  // Only parentless joints become scene roots; the rest are reached through their parents.
  for (int j = 0; j < nj; ++j) {
    if (joints[std::size_t(j)].parent < 0) scene.nodes.push_back(j);
  }

  if (nj > 0) {
    std::vector<float> ibm;
    for (const Joint& jt : joints) {
      // Bind rotations are the identity, so the inverse bind matrix is a translation (column-major).
      float mm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -jt.bind.x, -jt.bind.y, -jt.bind.z, 1};
      ibm.insert(ibm.end(), mm, mm + 16);
    }
    tinygltf::Skin skin;
    skin.name = "skeleton";
    for (int j = 0; j < nj; ++j) skin.joints.push_back(j);
    skin.skeleton = 0;
    // The matrices go in as a flat float list, so the accessor first counts 16·nj scalars. The
    // next two lines change it to nj MAT4 elements over the same view.
    skin.inverseBindMatrices = bw.Accessor(ibm, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 0);
    m.accessors.back().type = TINYGLTF_TYPE_MAT4;
    m.accessors.back().count = std::size_t(nj);
    m.skins.push_back(std::move(skin));
  }

  // Texture i always uses image i, so a material's image index can be used directly as a texture
  // index. All textures share sampler 0, which is created just below.
  for (std::size_t i = 0; i < model.images.size(); ++i) {
    std::vector<std::uint8_t> png = EncodePng(model.images[i]);
    tinygltf::Image im;
    im.name = "image" + std::to_string(i);
    im.mimeType = "image/png";
    im.bufferView = bw.View(png.data(), png.size(), 0);
    m.images.push_back(std::move(im));
    tinygltf::Texture tex;
    tex.source = int(i);
    tex.sampler = 0;
    m.textures.push_back(std::move(tex));
  }
  if (!model.images.empty()) {
    tinygltf::Sampler s;
    s.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    s.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    s.wrapS = s.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
    m.samplers.push_back(std::move(s));
  }
  for (const Material& mat : model.materials) {
    tinygltf::Material g;
    g.name = mat.name;
    // Colour channels in 0–255 are scaled to 0–1, e.g. 128 becomes about 0.502.
    g.pbrMetallicRoughness.baseColorFactor = {mat.base.r / 255.0, mat.base.g / 255.0, mat.base.b / 255.0,
                                              mat.base.a / 255.0};
    g.pbrMetallicRoughness.metallicFactor = 0;
    g.pbrMetallicRoughness.roughnessFactor = mat.roughness;
    if (mat.image >= 0) g.pbrMetallicRoughness.baseColorTexture.index = mat.image;
    // The emissive colour is written only when an emissive texture is present; otherwise the
    // material has no emissive factor.
    if (mat.emissiveImage >= 0) {
      g.emissiveTexture.index = mat.emissiveImage;
      g.emissiveFactor = {mat.emissive.r / 255.0, mat.emissive.g / 255.0, mat.emissive.b / 255.0};
    }
    m.materials.push_back(std::move(g));
  }

  for (std::size_t i = 0; i < model.meshes.size(); ++i) {
    const Mesh& mesh = model.meshes[i];
    tinygltf::Primitive p;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    p.material = mesh.material;
    p.attributes["POSITION"] = bw.Accessor(mesh.positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3,
                                           TINYGLTF_TARGET_ARRAY_BUFFER, true);
    p.attributes["NORMAL"] = bw.Accessor(mesh.normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3,
                                         TINYGLTF_TARGET_ARRAY_BUFFER);
    p.attributes["TEXCOORD_0"] = bw.Accessor(mesh.uvs, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2,
                                             TINYGLTF_TARGET_ARRAY_BUFFER);
    // Joint and weight attributes are added only when the mesh has joint data; weights are assumed
    // to be present alongside it.
    if (!mesh.joints.empty()) {
      p.attributes["JOINTS_0"] = bw.Accessor(mesh.joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                                             TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER);
      p.attributes["WEIGHTS_0"] = bw.Accessor(mesh.weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4,
                                              TINYGLTF_TARGET_ARRAY_BUFFER);
    }
    // Indices are written as unsigned 16-bit values.
    p.indices = bw.Accessor(mesh.indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                            TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    tinygltf::Mesh gm;
    gm.name = mesh.name;
    gm.primitives.push_back(std::move(p));
    m.meshes.push_back(std::move(gm));
    // Mesh nodes follow the joint nodes, so mesh i lands at node nj+i. Each one is its own scene
    // root, and it is bound to skin 0 whenever a skeleton exists.
    tinygltf::Node n;
    n.name = mesh.name;
    n.mesh = int(i);
    n.skin = nj > 0 ? 0 : -1;
    m.nodes.push_back(std::move(n));
    scene.nodes.push_back(int(m.nodes.size() - 1));
  }

  for (const Clip& clip : model.clips) {
    tinygltf::Animation a;
    a.name = clip.name;
    std::vector<float> times(clip.rotations.size());
    // Frame k plays at k/60 seconds, so 120 frames end at 119/60 ≈ 1.98 s. The frame count comes
    // from the rotation frames.
    for (std::size_t k = 0; k < times.size(); ++k) times[k] = float(k) / 60.0f;
    int input = bw.Accessor(times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 0, true);
    for (int j = 0; j < nj; ++j) {
      // This reads back the parent-relative translation stored for the joint node earlier, so a
      // translation track counts as animated only if it ever leaves the rest pose.
      Vector3 bindT = m.nodes[std::size_t(j)].translation.empty()
                          ? Vector3{}
                          : Vector3{float(m.nodes[std::size_t(j)].translation[0]),
                                    float(m.nodes[std::size_t(j)].translation[1]),
                                    float(m.nodes[std::size_t(j)].translation[2])};
      bool rot = false, tra = false;
      for (std::size_t k = 0; k < times.size(); ++k) {
        Quaternion q = clip.rotations[k][std::size_t(j)];
        Vector3 t = clip.translations[k][std::size_t(j)];
        // A rotation channel is written only if some frame differs from the identity quaternion
        // (0,0,0,1).
        rot |= q.x != 0 || q.y != 0 || q.z != 0 || q.w != 1;
        tra |= t.x != bindT.x || t.y != bindT.y || t.z != bindT.z;
      }
      // Each channel gets its own sampler, and all of them share the clip's time accessor. The
      // lambda captures j and a by reference, so it targets the joint of the current loop
      // iteration.
      auto channel = [&](int output, const char* path) {
        tinygltf::AnimationSampler s;
        s.input = input;
        s.output = output;
        s.interpolation = "LINEAR";
        a.samplers.push_back(std::move(s));
        tinygltf::AnimationChannel c;
        c.sampler = int(a.samplers.size() - 1);
        c.target_node = j;
        c.target_path = path;
        a.channels.push_back(std::move(c));
      };
      if (rot) {
        std::vector<Quaternion> out;
        for (const auto& frame : clip.rotations) out.push_back(frame[std::size_t(j)]);
        channel(bw.Accessor(out, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 0), "rotation");
      }
      if (tra) {
        std::vector<Vector3> out;
        for (const auto& frame : clip.translations) out.push_back(frame[std::size_t(j)]);
        channel(bw.Accessor(out, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 0), "translation");
      }
    }
    m.animations.push_back(std::move(a));
  }

  // Close comes after all views, including the animation data, because it hands the finished bytes
  // to the model.
  bw.Close();
  m.scenes.push_back(std::move(scene));
  m.defaultScene = 0;

  std::ostringstream out;
  tinygltf::TinyGLTF writer;
  // The last argument asks tinygltf for binary GLB output. Any write failure ends the program
  // through Fatalf.
  if (!writer.WriteGltfSceneToStream(&m, out, false, true)) korrin::Fatalf("assetgen: glb encoding failed");
  std::string s = out.str();
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::vector<std::uint8_t> EncodePng(const Image& image) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Appends x big-endian, as PNG requires for lengths and CRCs.
  auto u32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(std::uint8_t(x >> 24)), v.push_back(std::uint8_t(x >> 16));
    v.push_back(std::uint8_t(x >> 8)), v.push_back(std::uint8_t(x));
  };
  // Writes length, type, data and CRC. The CRC covers the type and data but not the length, so the
  // body is built before hashing.
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    u32(out, std::uint32_t(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    u32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
  };
  std::vector<std::uint8_t> ihdr;
  u32(ihdr, std::uint32_t(image.width));
  u32(ihdr, std::uint32_t(image.height));
  // 8-bit RGB or RGBA, no interlace.
  ihdr.insert(ihdr.end(), {8, std::uint8_t(image.opaque ? 2 : 6), 0, 0, 0});
  chunk("IHDR", ihdr);
  std::vector<std::uint8_t> raw;
  // Source pixels are always 4 bytes wide. For opaque images the alpha byte is dropped, so width 2
  // gives 1+6 = 7 bytes per row instead of 1+8.
  std::size_t row = std::size_t(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    // Each scanline starts with filter byte 0, which means no filter.
    raw.push_back(0);
    for (std::size_t i = row * std::size_t(y); i < row * std::size_t(y + 1); i += 4) {
      raw.insert(raw.end(), image.rgba.begin() + std::ptrdiff_t(i),
                 image.rgba.begin() + std::ptrdiff_t(i + (image.opaque ? 3 : 4)));
    }
  }
  // size goes in as the worst-case capacity and comes back from compress2 as the real length at
  // level 9. That is why the vector is shrunk afterwards.
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> z(size);
  if (compress2(z.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK)
    korrin::Fatalf("assetgen: png compression failed");
  z.resize(size);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

}  // namespace assetgen
