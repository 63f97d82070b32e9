// The default plugin group: what it adds, in which order, and with which settings (no display).
#include "korrin/defaults/defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "korrin/asset/asset.h"
#include "korrin/audio/audio.h"
#include "korrin/diag/diag.h"
#include "korrin/input/input.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace d = korrin::defaults;

// One word per plugin of the application's list: the engine plugins by module, every store's
// clean-up plugin as "store".
std::vector<std::string> PluginKinds(const korrin::App& app) {
  std::vector<std::string> kinds;
  for (const auto& p : app.Plugins()) {
    const korrin::Plugin& q = *p;
    // The mangled type name is used only for the store match and the fallback entry, since the
    // derived types above are tested by dynamic_cast.
    const std::string name = typeid(q).name();
    // The group is itself listed as a plugin; each plugin gets the word of the first check it
    // passes.
    if (dynamic_cast<const korrin::PluginFunc*>(&q))
      kinds.push_back("group");
    else if (dynamic_cast<const korrin::window::Plugin*>(&q))
      kinds.push_back("window");
    else if (dynamic_cast<const korrin::asset::Plugin*>(&q))
      kinds.push_back("asset");
    else if (dynamic_cast<const korrin::input::Plugin*>(&q))
      kinds.push_back("input");
    else if (dynamic_cast<const korrin::transform::Plugin*>(&q))
      kinds.push_back("transform");
    else if (dynamic_cast<const korrin::render::Plugin*>(&q))
      kinds.push_back("render");
    else if (dynamic_cast<const korrin::audio::Plugin*>(&q))
      kinds.push_back("audio");
    else if (dynamic_cast<const korrin::diag::Plugin*>(&q))
      kinds.push_back("diag");
    else if (name.find("cleanupPlugin") != std::string::npos)
      kinds.push_back("store");
    else
      kinds.push_back(name);
  }
  return kinds;
}

TEST(DefaultPlugins, AddsTheSevenPluginsInOrderWithTheStoresAfterTheirOwners) {
  korrin::App app;
  d::Config cfg;
  korrin::PluginFunc group = d::Plugins(cfg);
  // Making the group only captures the configuration; nothing is added until AddPlugins runs it.
  EXPECT_TRUE(app.Plugins().empty()) << "making the group adds nothing";
  app.AddPlugins(group);
  std::vector<std::string> kinds = PluginKinds(app);
  // Collapse each run of store plugins to one entry; their number belongs to the owners.
  std::vector<std::string> runs;
  // Runs such as store, store, store become one store, so the test does not depend on how many
  // stores an owner adds.
  for (const std::string& k : kinds) {
    if (k == "store" && !runs.empty() && runs.back() == "store") continue;
    runs.push_back(k);
  }
  const std::vector<std::string> want = {"group",  "window", "asset", "input", "transform",
                                         "render", "store",  "audio", "store", "diag"};
  EXPECT_EQ(runs, want);
}

TEST(DefaultPlugins, ZeroConfigurationGivesTheWindowDefaultsAndTheAssetsFolder) {
  korrin::App app;
  // An empty Config must still give a window resource and an assets root.
  app.AddPlugins(d::Plugins({}));
  const auto* w = app.World.Resource<korrin::window::Window>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->cfg.Title, "Korrin");
  EXPECT_EQ(w->cfg.Width, 1280);
  EXPECT_EQ(w->cfg.Height, 720);
  EXPECT_EQ(w->cfg.TargetFPS, 60);
  EXPECT_EQ(app.World.Resource<korrin::asset::Settings>()->Root, "assets");
  // With no configuration the diagnostics overlay starts out hidden.
  EXPECT_FALSE(app.World.Resource<korrin::diag::Overlay>()->Visible);
}

TEST(DefaultPlugins, TheGroupKeepsTheConfigurationItWasMadeWith) {
  d::Config cfg;
  cfg.Window.Title = "Velmora";
  cfg.Window.KeepEscape = true;
  cfg.AssetRoot = "/opt/velmora/assets";
  korrin::PluginFunc group = d::Plugins(cfg);
  // These changes come after the group was made, so the values checked below show that the group
  // keeps the settings it was given.
  cfg.Window.Title = "changed later";
  cfg.AssetRoot = "elsewhere";
  korrin::App app;
  app.AddPlugins(group);
  EXPECT_EQ(app.World.Resource<korrin::window::Window>()->cfg.Title, "Velmora");
  EXPECT_TRUE(app.World.Resource<korrin::window::Window>()->cfg.KeepEscape);
  EXPECT_EQ(app.World.Resource<korrin::asset::Settings>()->Root, "/opt/velmora/assets");
}

}  // namespace
