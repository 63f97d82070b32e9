# rl_assets: glTF/OBJ models (their images decoded by rl_core), skeletons, clips, posing and CPU
# skinning, generated meshes.
# The CPU part needs no GL at run time; assets_gl.cpp uploads through rl_core.
find_package(tinyobjloader REQUIRED)

add_library(rl_assets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/assets.h
  ${CMAKE_CURRENT_LIST_DIR}/assets_internal.h
  ${CMAKE_CURRENT_LIST_DIR}/anim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assets_gl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf_doc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf_doc.h
  ${CMAKE_CURRENT_LIST_DIR}/meshgen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj.cpp
)
target_include_directories(rl_assets PUBLIC ${PROJECT_SOURCE_DIR})
# Images are decoded by rl_core's one decoder; tinyobjloader comes as a shared library.
target_link_libraries(rl_assets PUBLIC rl_math korrin_base fmt::fmt
  PRIVATE rl_core tinyobjloader::tinyobjloader)
# glTF is read by our own reader over RapidJSON (header-only): parsing is nearly all of a load.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
target_include_directories(rl_assets PRIVATE ${RAPIDJSON_INCLUDE_DIR})
