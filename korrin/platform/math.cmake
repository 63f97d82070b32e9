# rl_math: vectors, quaternions, matrices, colours, shapes and the plain rl records (no GL).
add_library(rl_math
  ${CMAKE_CURRENT_LIST_DIR}/math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math.h
  ${CMAKE_CURRENT_LIST_DIR}/types.h
)
target_include_directories(rl_math PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rl_math PUBLIC korrin_base)
