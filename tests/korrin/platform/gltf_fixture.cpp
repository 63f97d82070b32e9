/*
 * Builds a small glTF model in memory with tinygltf and writes it to disk as .glb or .gltf, for
 * tests of the reader. WriteStrip assembles a node tree, two materials over 2×2 images, a
 * three-joint skinned strip mesh, a prop mesh, an optional skin and four animation clips;
 * StripOptions switches in broken or extra parts such as a bad joint index, an overlong accessor,
 * extra vertices, an unskinned copy and the loop clip's end time. All arrays go into buffer 0
 * through addAccessor, so the order of calls decides every accessor and view index.
 */
#include "gltf_fixture.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace fixture {
namespace {

// Appends data to buffer 0 and makes an accessor over it.
template <typename T>
int addAccessor(tinygltf::Model& m, const std::vector<T>& data, int componentType, int type, size_t count) {
  // Buffer 0 is created if the model has none yet.
  if (m.buffers.empty()) m.buffers.emplace_back();
  std::vector<unsigned char>& buf = m.buffers[0].data;
  while (buf.size() % 4 != 0) buf.push_back(0);
  tinygltf::BufferView bv;
  bv.buffer = 0;
  bv.byteOffset = buf.size();
  bv.byteLength = data.size() * sizeof(T);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  buf.insert(buf.end(), bytes, bytes + bv.byteLength);
  m.bufferViews.push_back(bv);
  tinygltf::Accessor a;
  a.bufferView = int(m.bufferViews.size() - 1);
  a.byteOffset = 0;
  a.componentType = componentType;
  a.type = type;
  // count is in elements, not components; callers pass it themselves.
  a.count = count;
  m.accessors.push_back(a);
  return int(m.accessors.size() - 1);
}

int floats(tinygltf::Model& m, const std::vector<float>& v, int type, int comps) {
  // Element count is values divided by comps, e.g. 18 floats as VEC3 give 6 elements.
  return addAccessor(m, v, TINYGLTF_COMPONENT_TYPE_FLOAT, type, v.size() / size_t(comps));
}

// A 2×2 image with the given number of channels, with its texture; the texture index, not the
// image index, is returned.
int addImage(tinygltf::Model& m, int components) {
  tinygltf::Image img;
  img.width = 2;
  img.height = 2;
  img.component = components;
  img.bits = 8;
  img.pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  img.mimeType = "image/png";
  for (int i = 0; i < 4 * components; ++i) img.image.push_back(static_cast<unsigned char>(40 * i));
  m.images.push_back(img);
  tinygltf::Texture t;
  t.source = int(m.images.size() - 1);
  m.textures.push_back(t);
  return int(m.textures.size() - 1);
}

void addClip(
    tinygltf::Model& m, const std::string& name,
    std::vector<std::tuple<int, std::string, std::string, std::vector<float>, std::vector<float>>> channels) {
  tinygltf::Animation a;
  a.name = name;
  // Each tuple becomes one sampler and one channel; the channel's sampler index counts within this
  // animation only.
  for (auto& [node, path, interp, times, values] : channels) {
    tinygltf::AnimationSampler s;
    s.input = floats(m, times, TINYGLTF_TYPE_SCALAR, 1);
    // Rotation outputs are VEC4 quaternions and other paths VEC3, so the ease clip's 18 floats
    // make 6 VEC3 elements, three per key.
    int comps = path == "rotation" ? 4 : 3;
    s.output = floats(m, values, comps == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, comps);
    s.interpolation = interp;
    a.samplers.push_back(s);
    tinygltf::AnimationChannel c;
    c.sampler = int(a.samplers.size() - 1);
    c.target_node = node;
    c.target_path = path;
    a.channels.push_back(c);
  }
  m.animations.push_back(a);
}

void write(const tinygltf::Model& m, const std::string& path) {
  tinygltf::TinyGLTF io;
  // A .glb suffix writes binary; images and buffers are embedded either way, and only JSON output
  // is pretty-printed.
  bool binary = path.size() > 4 && path.substr(path.size() - 4) == ".glb";
  if (!io.WriteGltfSceneToFile(&m, path, true, true, !binary, binary))
    throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string WriteStrip(const std::string& path, const StripOptions& o) {
  tinygltf::Model m;
  m.asset.version = "2.0";
  m.buffers.emplace_back();

  auto node = [&](const std::string& name, std::vector<double> t, std::vector<double> r = {},
                  std::vector<double> s = {}) {
    tinygltf::Node n;
    n.name = name;
    n.translation = std::move(t);
    n.rotation = std::move(r);
    n.scale = std::move(s);
    m.nodes.push_back(n);
    return int(m.nodes.size() - 1);
  };
  // Node indices follow creation order: 0 Armature, 1 root, 2 the long-named joint, 3 tip, 4
  // holder, 5 prop, 6 strip; children, meshes, skin joints and clip targets below use these
  // numbers.
  node("Armature", {1, 0, 0});
  node("root", {});
  node("joint_one_with_a_name_longer_than_32b", {0, 1, 0});
  node("tip", {0, 1, 0});
  node("holder", {}, {}, {2, 2, 2});
  // (0, h, 0, h) with h = √0.5 is a 90° turn about Y.
  const double h = std::sqrt(0.5);
  node("prop", {0, 0, 5}, {0, h, 0, h});
  node("strip", {});
  m.nodes[0].children = {1};
  m.nodes[1].children = {2};
  m.nodes[2].children = {3};
  m.nodes[4].children = {5};
  m.nodes[5].mesh = 1;
  m.nodes[6].mesh = 0;
  tinygltf::Scene scene;
  scene.nodes = {0, 4, 6};
  if (o.plainCopy) {
    // Node 7 reuses the strip mesh with no skin, next to the skinned one.
    m.nodes[size_t(node("copy", {0, 0, 3}))].mesh = 0;
    scene.nodes.push_back(7);
  }
  m.scenes.push_back(scene);
  m.defaultScene = 0;

  // Materials and textures.
  int rgb = addImage(m, 3), rgba = addImage(m, 4);
  tinygltf::Material skin;
  skin.name = "skin";
  skin.pbrMetallicRoughness.baseColorFactor = {1, 0.5, 0.25, 1};
  skin.pbrMetallicRoughness.baseColorTexture.index = rgb;
  tinygltf::Material glow;
  glow.name = "glow";
  glow.emissiveFactor = {1, 0.5, 0};
  glow.emissiveTexture.index = rgba;
  glow.pbrMetallicRoughness.baseColorTexture.index = rgba;
  m.materials = {skin, glow};

  // The skinned strip: two vertices per joint.
  std::vector<float> pos, nrm;
  std::vector<uint8_t> joints;
  std::vector<float> weights;
  // Vertices 2j and 2j+1 sit at y = j, x = 0.5 and 1.5, each weighted fully to joint j.
  for (int j = 0; j < 3; ++j) {
    for (float dx : {-0.5f, 0.5f}) {
      pos.insert(pos.end(), {1 + dx, float(j), 0});
      nrm.insert(nrm.end(), {0, 0, 1});
      joints.insert(joints.end(), {uint8_t(j), 0, 0, 0});
      weights.insert(weights.end(), {1, 0, 0, 0});
    }
  }
  // Replaces vertex 0's first joint index with the option's value.
  if (o.badJoint >= 0) joints[0] = uint8_t(o.badJoint);
  // Four triangles over the six strip vertices.
  std::vector<uint16_t> stripIdx{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
  tinygltf::Primitive sp;
  sp.attributes["POSITION"] = floats(m, pos, TINYGLTF_TYPE_VEC3, 3);
  sp.attributes["NORMAL"] = floats(m, nrm, TINYGLTF_TYPE_VEC3, 3);
  if (o.withSkin) {
    sp.attributes["JOINTS_0"] =
        addAccessor(m, joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 6);
    sp.attributes["WEIGHTS_0"] = floats(m, weights, TINYGLTF_TYPE_VEC4, 4);
  }
  // Raises the element count 1000 past what the view's bytes hold.
  if (o.overlongAccessor) m.accessors[size_t(sp.attributes["POSITION"])].count += 1000;
  sp.indices =
      addAccessor(m, stripIdx, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, stripIdx.size());
  sp.material = 0;
  sp.mode = TINYGLTF_MODE_TRIANGLES;
  tinygltf::Mesh strip;
  strip.primitives.push_back(sp);

  // The prop: two single triangles.
  tinygltf::Mesh prop;
  for (int k = 0; k < 2; ++k) {
    tinygltf::Primitive p;
    p.attributes["POSITION"] = floats(m, {1, 0, 0, 0, 1, 0, 0, 0, 1}, TINYGLTF_TYPE_VEC3, 3);
    p.attributes["NORMAL"] = floats(m, {1, 0, 0, 1, 0, 0, 1, 0, 0}, TINYGLTF_TYPE_VEC3, 3);
    // The first prop triangle has no material (-1), the second uses glow.
    p.material = k == 0 ? -1 : 1;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    prop.primitives.push_back(p);
  }
  // A third prop primitive with extraVertices zero positions and 32-bit indices naming only the
  // first three.
  if (o.extraVertices > 0) {
    std::vector<float> big(size_t(o.extraVertices) * 3, 0.0f);
    std::vector<uint32_t> idx{0, 1, 2};
    tinygltf::Primitive p;
    p.attributes["POSITION"] = floats(m, big, TINYGLTF_TYPE_VEC3, 3);
    p.indices = addAccessor(m, idx, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 3);
    p.mode = TINYGLTF_MODE_TRIANGLES;
    prop.primitives.push_back(p);
  }
  m.meshes = {strip, prop};

  if (o.withSkin) {
    std::vector<float> ibm;
    // Column-major translation by (-1, -j, 0): joints 1, 2, 3 sit at (1, 0, 0), (1, 1, 0) and (1,
    // 2, 0) under Armature's (1, 0, 0), so each matrix undoes its joint's bind position.
    for (int j = 0; j < 3; ++j)
      ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -float(j), 0, 1});
    tinygltf::Skin s;
    s.inverseBindMatrices = floats(m, ibm, TINYGLTF_TYPE_MAT4, 16);
    s.joints = {1, 2, 3};
    m.skins.push_back(s);
    m.nodes[6].skin = 0;
  }

  const float q = float(std::sqrt(0.5));
  // Node 2 turns from identity to 90° about Z over one second.
  addClip(m, "bend", {{2, "rotation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0, q, q}}});
  // Node 2's translation steps from y = 1 to y = 2 at t = 0.5.
  addClip(m, "lift", {{2, "translation", "STEP", {0, 0.5f}, {0, 1, 0, 0, 2, 0}}});
  // Cubic spline outputs per key: in-tangent, value, out-tangent.
  addClip(
      m, "ease",
      {{1, "translation", "CUBICSPLINE", {0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}}});
  // Node 1 returns to the origin at o.loopEnd; node 3's scale has a single key at 0.25.
  addClip(m, "loop",
          {{1, "translation", "LINEAR", {0, 0.5f, o.loopEnd}, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
           {3, "scale", "LINEAR", {0.25f}, {2, 2, 2}}});
  write(m, path);
  return path;
}

}  // namespace fixture
