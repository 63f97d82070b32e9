/*
 * Builds and runs the game application. It finds the asset folder from the running executable,
 * checks the assets and loads the fixed lamps, and stops with a fatal error if either fails. It
 * then registers plugins, resources and systems on a new korrin app; the shading plugin gets the
 * settings from lighting() plus those lamps. Update systems form chains placed after
 * character::Act or between character::Input and character::Act, and drawing goes into Render's
 * Draw2D set and a stamp set. Run builds the app, runs it, and closes any identity panel the menu
 * created once the app is gone.
 */
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "character/plugin.h"
#include "game/camera.h"
#include "game/contract_play.h"
#include "game/crowd/people_cull.h"
#include "game/crowd/residents.h"
#include "game/env/cull.h"
#include "game/env/placement.h"
#include "game/env/scatter.h"
#include "game/env/sky.h"
#include "game/env/streaming.h"
#include "game/env/zones.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/identity_panel/identity_panel.h"
#include "game/map_systems.h"
#include "game/paper/cursor.h"
#include "game/paper/maps.h"
#include "game/paper/stamp.h"
#include "game/paper/wardrobe_screen.h"
#include "game/screens.h"
#include "game/setup.h"
#include "game/sound/cues.h"
#include "game/testmode.h"
#include "game/uses.h"
#include "game/weather_plugin.h"
#include "korrin/defaults/defaults.h"
#include "korrin/physics/physics.h"
#include "shading/shading.h"
#include "vehicle/plugin.h"
#include "world/world.h"

namespace game {

namespace fs = std::filesystem;

bool isDir(const std::string& path) {
  std::error_code ec;
  // Any filesystem error, such as a missing or unreadable path, counts as not a directory instead
  // of throwing.
  return fs::is_directory(path, ec) && !ec;
}

// Tries a folder named assets beside the executable, then, for an executable in a Contents/MacOS
// folder, Contents/Resources/assets: /x/App.app/Contents/MacOS/app with no MacOS/assets gives
// /x/App.app/Contents/Resources/assets. Otherwise, and for an empty path, it returns the relative
// name assets.
std::string assetsForExecutable(const std::string& exe) {
  if (exe.empty()) return "assets";
  const fs::path dir = fs::path(exe).parent_path();
  const fs::path beside = dir / "assets";
  if (isDir(beside.string())) return beside.string();
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") {
    // lexically_normal folds the .. as text, without touching the filesystem.
    const fs::path bundled = (dir / ".." / "Resources" / "assets").lexically_normal();
    if (isDir(bundled.string())) return bundled.string();
  }
  return "assets";
}

std::string assetRoot() {
  std::error_code ec;
  // On Linux /proc/self/exe names the running executable; if it cannot be read, the relative
  // fallback is used.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return assetsForExecutable("");
  fs::path resolved = fs::canonical(exe, ec);
  // canonical resolves any remaining links and relative parts; when that fails, the unresolved
  // link target is used instead.
  return assetsForExecutable((ec ? exe : resolved).string());
}

// Every field is a fixed value except Zones, which comes from lightZones; build adds the lamps.
shading::Plugin lighting() {
  shading::Plugin p;
  p.ShadowColor = {205, 190, 235, 255};
  p.Softness = 0.09f;
  p.MidBand = 0.2f;
  p.RimColor = {0, 0, 0, 255};
  p.RimPower = 3;
  p.RimThreshold = 0.35f;
  p.OutlineColor = {60, 40, 55, 255};
  p.OutlineWidth = 1.5f;
  p.FogColor = {246, 204, 150, 255};  // the sky's horizon colour
  p.FogDistance = 1600;
  // In front of the whole sky: the planets, drawn at ten times their size 19,300 m away, come as
  // near as 18,370 m, and a haze that ended inside one coloured its middle but not its rim.
  p.FogEnd = 18300;
  p.GroundFill = {205, 120, 86, 255};
  p.GroundBrightness = 0.24f;
  p.Knee = 0.8f;
  p.Zones = lightZones();
  return p;
}

std::unique_ptr<korrin::App> build(menu m) {
  // Assets are checked and lamps loaded before the app exists, so a bad asset folder stops the
  // program up front with the error's text.
  if (auto ok = checkAssets(assetRoot()); !ok) korrin::Fatal(ok.error().Text());
  auto fixed = fixedLamps(assetRoot());
  if (!fixed) korrin::Fatal(fixed.error().Text());
  std::vector<shading::Lamp> lamps = std::move(*fixed);
  auto app = korrin::New();

  korrin::defaults::Config cfg;
  cfg.Window.Title = "Velmora";
  cfg.Window.TargetFPS = -1;
  cfg.Window.VSync = true;
  cfg.Window.Resizable = true;
  cfg.Window.HighDPI = true;
  cfg.Window.MSAA = true;
  cfg.Window.KeepEscape = true;
  // assetRoot is computed again here rather than reused, and it reads the same link each time.
  cfg.AssetRoot = assetRoot();
  app->AddPlugins(korrin::defaults::Plugins(cfg));
  app->AddPlugins(korrin::physics::Plugin{});
  character::Plugin characters;
  characters.Models = people();
  characters.Wardrobe = std::string(wardrobeFile);
  // The outline pass comes from shading, built for whatever mesh set the character plugin passes
  // as skip.
  characters.Outline = [](const character::MeshSet& skip) { return shading::OutlinePass(skip); };
  app->AddPlugins(std::move(characters));
  world::Plugin world;
  world.Manifest = "world/world.json";
  app->AddPlugins(std::move(world));
  app->AddPlugins(vehicle::Plugin{});
  app->AddPlugins(injuryPlugin{});
  app->AddPlugins(residentsPlugin{});
  app->AddPlugins(testPlugin{});
  shading::Plugin light = lighting();
  light.Lamps = std::move(lamps);
  app->AddPlugins(std::move(light));
  app->AddPlugins(weatherPlugin{});
  app->AddPlugins(cuesPlugin{});
  app->AddPlugins(performancePlugin{});

  app->InsertResource(korrin::render::ClearColor{clearColor});
  app->InsertResource(korrin::render::AmbientLight{ambientColor, ambientBrightness});
  app->InsertResource(korrin::render::Shadows{4096, 45, 0, 0});
  // A click on the account summary opens the ledger.
  m.accountSummaryRect = [](float s, int width) {
    return accountSummaryRect(painter{nullptr, s, 1, nullptr}, width);
  };
  // Run installs its own factory so that it can close the panel later; a caller that leaves the
  // slot empty gets the plain window panel.
  if (!m.newIdentityPanel) m.newIdentityPanel = [] { return newWindowIdentityPanel(); };
  // shownOf reads m before the next line moves it into the app; swapping the two lines would read
  // a moved-from menu.
  app->InsertResource(shownOf(m));
  app->InsertResource(std::move(m));
  app->InsertResource(orbit{});
  app->InsertResource(uiFonts{});
  app->InsertResource(vehicle::Ground{});
  app->InsertResource(scatter{});

  app->AddSystems(korrin::Startup, korrin::Fn4<setup>());
  // The first chain follows character::Act, so the camera, streaming and culling see where the
  // characters ended up this frame. The contract and use chain sits between character::Input and
  // character::Act.
  app->AddSystems(
      korrin::Update,
      korrin::Chain(korrin::Fn8<menuInput>(), korrin::Fn2<contractChoice>(), korrin::Fn8<mapInput>(),
                    korrin::Fn2<showPages>(), korrin::Fn4<lockControls>(), korrin::Fn8<steerCamera>(),
                    korrin::Fn4<steerDriving>(), korrin::Fn5<faceCamera>(), korrin::Fn8<follow>(),
                    korrin::Fn6<hideNearBody>(), korrin::Fn8<streamTerrain>(), korrin::Fn6<streamScatter>(),
                    korrin::Fn2<coverGround>(), korrin::Fn8<cull>(), korrin::Fn5<cullMerged>(),
                    korrin::Fn4<cullPeople>(), korrin::Fn7<cullVehicles>(), korrin::Fn4<moveSky>())
          .After(character::Act),
      korrin::Fn1<respawn>(),
      korrin::Chain(korrin::Fn3<contractThings>(), korrin::Fn<useThings>())
          .After(character::Input)
          .Before(character::Act));
  // Offers are worked out in PostUpdate, after the Update systems of the frame.
  app->AddSystems(korrin::PostUpdate, korrin::Chain(korrin::Fn3<offerContract>(), korrin::Fn8<offerUse>()));
  // The stamp set is ordered after Draw2D and before End, so stamps come after the HUD and menus
  // drawn in Draw2D.
  app->ConfigureSets(korrin::Render,
                     korrin::SystemSet(stampSet).After(korrin::render::Draw2D).Before(korrin::render::End));
  app->AddSystems(korrin::Render, korrin::Fn4<drawStamps>().InSet(stampSet));
  // Chained in this order inside Draw2D, so the paper cursor comes last, after the menus and the
  // HUD.
  app->AddSystems(korrin::Render, korrin::Chain(korrin::Fn6<hud>(), korrin::Fn8<drawMaps>(),
                                                korrin::Fn6<drawContractHUD>(), korrin::Fn6<drawMenus>(),
                                                korrin::Fn3<frameRate>(), korrin::Fn3<drawPaperCursor>())
                                      .InSet(korrin::render::Draw2D));
  return app;
}

void Run() {
  menu m = newMenu();
  // Declared before the app is built, so it outlives the app; the factory stores each new panel
  // here as well as returning it.
  std::shared_ptr<identityPanelImpl> panel;
  m.newIdentityPanel = [&panel] {
    panel = newWindowIdentityPanel();
    return panel;
  };
  // Closing the panel waits for its jobs and ends its session; it runs after the application is
  // gone, also while a stop unwinds, as the very last thing the program does.
  struct closer {
    // A reference, not a copy, so the destructor sees whichever panel the factory stored while the
    // app ran.
    std::shared_ptr<identityPanelImpl>& panel;
    ~closer() {
      if (panel) panel->close();
    }
  } last{panel};
  // The app is a temporary destroyed at the end of this statement, or during unwinding, before
  // last; so the panel closes after the app, and the factory's reference to panel never outlives
  // it.
  build(std::move(m))->Run();
}

}  // namespace game
