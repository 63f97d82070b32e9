# rl_assets: glTF/OBJ models, skeletons, clips, posing and CPU skinning, images and generated meshes.
# The CPU part needs no GL at run time; assets_gl.cpp uploads through rl_core.
find_package(TinyGLTF REQUIRED)
find_package(tinyobjloader REQUIRED)

add_library(rl_assets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/assets.h
  ${CMAKE_CURRENT_LIST_DIR}/assets_internal.h
  ${CMAKE_CURRENT_LIST_DIR}/anim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assets_gl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meshgen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj.cpp
)
target_include_directories(rl_assets PUBLIC ${PROJECT_SOURCE_DIR})
# libstb carries the compiled stb_image; tinyobjloader comes as a shared library.
target_link_libraries(rl_assets PUBLIC rl_math korrin_base fmt::fmt
  PRIVATE rl_core tinyobjloader::tinyobjloader stb)
# glTF parsing is nearly all JSON: tinygltf compiled into rl_assets over RapidJSON parses the same
# files several times faster than Debian's shared build over nlohmann-json (OFF uses that build).
option(VELMORA_GLTF_RAPIDJSON "Compile tinygltf into rl_assets over RapidJSON" ON)
if(VELMORA_GLTF_RAPIDJSON)
  find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
  target_sources(rl_assets PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gltf_lib.h ${CMAKE_CURRENT_LIST_DIR}/gltf_lib.cpp)
  target_compile_definitions(rl_assets PRIVATE RL_GLTF_RAPIDJSON)
  # tinygltf includes RapidJSON's headers by their bare names.
  target_include_directories(rl_assets PRIVATE ${RAPIDJSON_INCLUDE_DIR}/rapidjson)
else()
  target_link_libraries(rl_assets PRIVATE TinyGLTF::TinyGLTF)
endif()
