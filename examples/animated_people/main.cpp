// Skeletal animation in one page: the generated man and woman loaded by path through the asset
// loaders, each with an `AnimationPlayer`. The man walks, then cross-fades into a run every few
// seconds and back; the woman dances. The third frame and every 300th are saved next to the
// program (animated_people.png).
//
//   animated_people_example --assets DIR             runs until the window is closed
//   animated_people_example --assets DIR --frames N  stops after N frames
#include <cstring>

#include "examples/common/example.h"
#include "korrin/defaults/defaults.h"
#include "korrin/render/render.h"
#include "korrin/transform/transform.h"

namespace {

namespace asset = korrin::asset;
namespace render = korrin::render;
namespace transform = korrin::transform;

// Marks the walker, whose clip changes over time.
struct Walker {};

void setup(korrin::Commands* cmd, asset::Loader<render::Model>* models,
           asset::Loader<render::Animations>* clips) {
  cmd->Spawn(render::Camera3d{}, transform::FromXYZ(0, 1.4f, 4.5f).LookingAt({0, 0.9f, 0}, transform::Up));
  cmd->Spawn(render::DirectionalLight{{255, 244, 214, 255}, 1},
             transform::FromXYZ(0, 0, 0).LookingAt({-0.5f, -1, -0.7f}, transform::Up));
  struct Person {
    const char* file;
    float x;
    const char* clip;
  };
  for (const Person& p :
       {Person{"characters/man.glb", -0.8f, "Walking"}, Person{"characters/woman.glb", 0.8f, "Dance_Loop"}}) {
    render::AnimationPlayer player;
    player.Animations = clips->MustLoad(p.file);
    player.Play(p.clip);
    auto e = cmd->Spawn(render::Model3d{models->MustLoad(p.file)}, player, transform::FromXYZ(p.x, 0, 0));
    if (std::strcmp(p.clip, "Walking") == 0) e.Insert(Walker{});
  }
}

// Every four seconds the walker switches between walking and running with a 0.3 s cross-fade.
void pace(korrin::Res<korrin::Time>* time,
          korrin::Query1Where<render::AnimationPlayer, korrin::With<Walker>>* walkers) {
  const bool run = static_cast<int>(time->Get()->ElapsedSecs() / 4) % 2 == 1;
  walkers->Each([&](korrin::Entity, render::AnimationPlayer* p) {
    p->Play(run ? "Running" : "Walking");
    p->FadeIn(0.3f);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const example::Options opt = example::Parse(argc, argv);
  return example::Run([&](korrin::App& app) {
    app.InsertResource(render::Shadows{2048, 6, 0, 0}, render::ClearColor{{150, 180, 205, 255}});
    korrin::defaults::Config cfg;
    cfg.Window.Title = "animated people";
    cfg.AssetRoot = opt.assets;
    app.AddPlugins(korrin::defaults::Plugins(cfg));
    app.AddSystems(korrin::Startup, korrin::Fn3<setup>());
    app.AddSystems(korrin::Update, korrin::Fn2<pace>());
    example::AddFrameCounter(app, opt.frames, EXAMPLE_SCREENSHOT);
  });
}
