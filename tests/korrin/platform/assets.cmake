# rl_assets without GL: fixtures written by the tests with tinygltf, and a third-party figure checked
# against what its reference file records.
find_package(nlohmann_json REQUIRED)
find_package(TinyGLTF REQUIRED)
velmora_test(rl_assets_test LABELS platform_assets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/assets_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gltf_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/greenman_test.cpp
  LIBS rl_assets TinyGLTF::TinyGLTF nlohmann_json::nlohmann_json)
target_compile_definitions(rl_assets_test PRIVATE RL_TESTDATA="${CMAKE_CURRENT_LIST_DIR}/testdata")

# Uploads and posed buffers on a real GL device (under Xvfb).
velmora_test(rl_assets_gl_test LABELS platform_assets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/assets_gl_test.cpp
  LIBS rl_assets rl_core GL)
target_compile_definitions(rl_assets_gl_test PRIVATE RL_TESTDATA="${CMAKE_CURRENT_LIST_DIR}/testdata")
# Mesa's GL driver leaks a little per context from a module unloaded before the leak check (see
# core.cmake); only the leak check is off for the GL runs.
if(VELMORA_SANITIZE)
  set_property(TEST rl_assets_gl_test APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
# Our glTF reader against tinygltf on every generated .glb and the shared third-party files.
velmora_test(rl_gltf_compare_test LABELS platform_assets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gltf_compare_test.cpp
  LIBS rl_assets TinyGLTF::TinyGLTF)
target_include_directories(rl_gltf_compare_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(rl_gltf_compare_test PRIVATE RL_TESTDATA="${CMAKE_CURRENT_LIST_DIR}/testdata"
  RL_SHARED_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata"
  ASSETGEN_BUILD_ASSETS="${CMAKE_BINARY_DIR}/assets")
add_dependencies(rl_gltf_compare_test assetgen_assets)
