# rl_audio on OpenAL's loopback device: what is heard is rendered into memory and measured.
velmora_test(rl_audio_test LABELS platform_assets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_test.cpp
  LIBS rl_audio PkgConfig::SNDFILE)
# The no-device path needs a process whose OpenAL finds no backend at all.
add_test(NAME rl_audio_no_device COMMAND rl_audio_test --gtest_brief=1 --gtest_filter=NoDevice.*)
set_tests_properties(rl_audio_no_device PROPERTIES LABELS platform_assets
  ENVIRONMENT "ALSOFT_DRIVERS=no-such-backend;ALSOFT_LOGLEVEL=0" TIMEOUT 60)
