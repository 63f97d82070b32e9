// tinygltf as rl_assets uses it; included only by gltf.cpp and gltf_lib.cpp.
//
// With RL_GLTF_RAPIDJSON the library is compiled into rl_assets (gltf_lib.cpp) over RapidJSON, in a
// namespace of its own so that it never meets Debian's shared build (namespace tinygltf, over
// nlohmann-json) that tests and tools link for writing files. Without it, Debian's build is used.
#pragma once

#ifdef RL_GLTF_RAPIDJSON
#define tinygltf rl_tinygltf
#define TINYGLTF_USE_RAPIDJSON
// Thread-safe allocation: models may be loaded on several threads at once.
#define TINYGLTF_USE_RAPIDJSON_CRTALLOCATOR
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
// RapidJSON's recursive parser would overflow the stack on deeply nested input.
#define RAPIDJSON_PARSE_DEFAULT_FLAGS kParseIterativeFlag
#endif

#include <tiny_gltf.h>
