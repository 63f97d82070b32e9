# Hostile and mutated files through the rl loaders (models, images, sounds), in process. The large
# third-party figure beside the worktree joins the mutation seeds when it is there.
velmora_test(rl_mutation_test LABELS platform_assets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mutation_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gltf_fixture.cpp
  LIBS rl_assets rl_audio rl_core TinyGLTF::TinyGLTF nlohmann_json::nlohmann_json PkgConfig::SNDFILE)
target_compile_definitions(rl_mutation_test PRIVATE RL_TESTDATA="${CMAKE_CURRENT_LIST_DIR}/testdata"
  RL_SHARED_TESTDATA="${PROJECT_SOURCE_DIR}/../shared/testdata")
# Damaged Ogg files make libsndfile leak inside libvorbis (lsan.supp); only that leak is let through.
if(VELMORA_SANITIZE)
  set_property(TEST rl_mutation_test APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
endif()
