# rl_core: window and input (GLFW 3.3), the OpenGL 3.3 core device (libepoxy), immediate-mode
# drawing, text (stb_truetype) and images (our PNG decoder over zlib; stb_image_write writes PNG).
find_package(PkgConfig REQUIRED)
pkg_check_modules(RL_GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(RL_EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(RL_STB REQUIRED IMPORTED_TARGET stb)
find_package(ZLIB REQUIRED)

# rl_embed(<target> <symbol> <file>): compiles the bytes of <file> into <target> as
# `extern "C" const unsigned char <symbol>_data[]` and `const unsigned long <symbol>_size`.
function(rl_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.c)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DNAME=${symbol}
            -P ${PROJECT_SOURCE_DIR}/korrin/platform/embed.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/korrin/platform/embed.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# The built-in font: Inter Regular from fonts-inter.
set(RL_DEFAULT_FONT /usr/share/fonts/opentype/inter/Inter-Regular.otf CACHE FILEPATH
    "Font file built into the executable as the rl layer's default font")

add_library(rl_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/core.h
  ${CMAKE_CURRENT_LIST_DIR}/core_internal.h
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixels.cpp
)
rl_embed(rl_core rl_default_font ${RL_DEFAULT_FONT})
target_include_directories(rl_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rl_core PUBLIC rl_math korrin_base fmt::fmt
  PRIVATE PkgConfig::RL_GLFW PkgConfig::RL_EPOXY PkgConfig::RL_STB ZLIB::ZLIB)
