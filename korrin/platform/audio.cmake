# rl_audio: the audio device, sounds and music streams on OpenAL Soft, decoded by libsndfile.
find_package(OpenAL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)

add_library(rl_audio STATIC ${CMAKE_CURRENT_LIST_DIR}/audio.cpp)
target_include_directories(rl_audio PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${OPENAL_INCLUDE_DIR})
target_link_libraries(rl_audio PUBLIC fmt::fmt PRIVATE korrin_base ${OPENAL_LIBRARY} PkgConfig::SNDFILE)
