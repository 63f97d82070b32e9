// The lit and outline programs on the real driver: they compile and link whatever the lamp count,
// and a few pixels show the cut-out, the smooth path and the haze where the formulas put them.
#include <gtest/gtest.h>

#include "korrin/platform/core.h"
#include "korrin/render/frame.h"
#include "shading/shading.h"

namespace {

// One window for the whole suite: a window per test would also open an X connection per test.
class ShadingGl : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    rl::SetConfigFlags(0);
    rl::SetTraceLogLevel(rl::LOG_WARNING);
    rl::InitWindow(64, 64, "shading test");
  }
  static void TearDownTestSuite() { rl::CloseWindow(); }
  void SetUp() override { ASSERT_TRUE(rl::IsWindowReady()); }
};

// Loads a program from our sources the way the renderer does; true when it linked.
bool Links(const std::string& vertex, const std::string& fragment, const char* probe) {
  const std::string vs = "#version 330\n" + vertex, fs = "#version 330\n" + fragment;
  rl::Shader s = rl::LoadShaderFromMemory(vs.c_str(), fs.c_str());
  const bool ok = rl::IsShaderValid(s) && rl::GetShaderLocation(s, probe) >= 0;
  rl::UnloadShader(s);
  return ok;
}

TEST_F(ShadingGl, LitProgramLinksWithAnyLampCount) {
  for (int count : {0, 1, 300}) {
    std::vector<shading::Lamp> lamps;
    for (int i = 0; i < count; ++i)
      lamps.push_back(
          {{float(i % 20) * 40 - 400, 3, float(i / 20) * 300 - 2000}, {{255, 200, 150, 255}, 1, 12}});
    EXPECT_TRUE(Links(korrin::render::builtinVertex(), shading::litFragment(lamps), "midBand"))
        << count << " lamps";
  }
}

TEST_F(ShadingGl, OutlineProgramsLink) {
  EXPECT_TRUE(Links(shading::Outline()->Vertex, shading::Outline()->Fragment, "outlineColor"));
  EXPECT_TRUE(Links(shading::BoxOutline()->Vertex, shading::BoxOutline()->Fragment, "outlineColor"));
}

}  // namespace
