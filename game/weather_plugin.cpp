#include "game/weather_plugin.h"

#include "game/env/daylight.h"
#include "game/env/sky.h"
#include "game/env/sky_stars.h"
#include "game/env/weather.h"
#include "game/paper/clock.h"
#include "game/testmode.h"
#include "korrin/render/render.h"

namespace game {

void weatherPlugin::Build(korrin::App& app) {
  // The sky's tables are built here, before the first frame, in the order they depend on each
  // other; none of them is built lazily in a frame (the star table alone takes milliseconds).
  (void)dayStrip();
  (void)skyEpoch();
  (void)surfaces();
  (void)skyPole();
  (void)galaxyCore();
  (void)stars();
  app.InsertResource(newWeather(), newDaylight());
  app.ConfigureSets(korrin::Render,
                    korrin::SystemSet(dustSet).After(korrin::render::End2D).Before(korrin::render::Draw2D));
  app.AddSystems(korrin::Update,
                 korrin::Chain(korrin::Fn5<turnSun>(), korrin::Fn6<blow>(), korrin::Fn2<lightCycle>()));
  app.AddSystems(korrin::Render, korrin::Fn5<drawDust>().InSet(dustSet));
  app.ConfigureSets(korrin::Render,
                    korrin::SystemSet(starSet).After(korrin::render::Draw3D).Before(korrin::render::End3D));
  app.AddSystems(korrin::Render, korrin::Fn6<drawStars>().InSet(starSet));
  app.AddSystems(korrin::Render, korrin::Fn5<drawClock>().InSet(korrin::render::Draw2D));
  daylightToggle day = daylightSwitch();
  addTestSwitch(app, testSwitch{std::move(day.name), std::move(day.settings), 0, std::move(day.get),
                                std::move(day.set)});
}

}  // namespace game
