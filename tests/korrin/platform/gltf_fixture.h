// Writes small glTF fixtures for the rl asset tests (tinygltf stays inside gltf_fixture.cpp).
#pragma once

#include <string>

namespace fixture {

// What the skinned fixture is made of, so tests can tweak one thing at a time.
struct StripOptions {
  int badJoint = -1;              // when ≥ 0: vertex 0's first joint index (with weight 1)
  int extraVertices = 0;          // an extra indexed primitive of this many vertices (0: none)
  bool withSkin = true;           // false: no skin and no clips
  float loopEnd = 0.99f;          // time of the "loop" clip's last key (s)
  bool overlongAccessor = false;  // the strip's POSITION accessor claims more vertices than its buffer holds
  bool plainCopy = false;         // node 7 "copy" (translation (0, 0, 3), no skin) shows the strip's mesh too
};

// A skinned strip with clips in every interpolation mode, a static prop and textured materials.
//
// Nodes in file order: 0 "Armature" (translation (1, 0, 0), not a joint), 1 "root" (joint 0, at the
// armature's origin), 2 a 40-character name (joint 1, local (0, 1, 0)), 3 "tip" (joint 2, local (0, 1, 0)),
// 4 "holder" (scale 2), 5 "prop" (child of holder; translation (0, 0, 5), 90° about +y; mesh 1 with two
// primitives), 6 "strip" (mesh 0, skinned). Meshes therefore come as: prop primitive 0 (no material),
// prop primitive 1 (glTF material 1), strip (glTF material 0).
// Strip vertices (model space, bind): 2 per joint at y = 0, 1, 2 and x = 1 ± 0.5, each fully on its joint;
// normals +z. Inverse bind matrices: translations by −(1, y, 0).
// Materials: 0 "skin": base colour (1, 0.5, 0.25, 1) with a 2×2 RGB texture; 1 "glow": emissive
// (1, 0.5, 0) with a 2×2 RGBA texture used for both base colour and emission.
// Clips: "bend" LINEAR, joint 1 turns from identity to 90° about +z over 1 s; "lift" STEP, joint 1's
// translation (0, 1, 0) until 0.5 s, then (0, 2, 0), ending at 0.5 s; "ease" CUBICSPLINE, root's x from
// 0 to 1 over 1 s with zero tangents; "loop" LINEAR, root's y 0 → 1 → 0 at 0, 0.5, 0.99 s, plus a
// one-key sampler holding the tip's scale at 2.
std::string WriteStrip(const std::string& path, const StripOptions& options = {});

}  // namespace fixture
