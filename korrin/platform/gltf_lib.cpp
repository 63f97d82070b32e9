// tinygltf's implementation over RapidJSON (see gltf_lib.h), compiled once here.
#define TINYGLTF_IMPLEMENTATION
#include "korrin/platform/gltf_lib.h"
