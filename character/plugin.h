// character/plugin.h: the character plugin, its start-up loader and its system sets (part of
// character).
//
// The game adds `Plugin` once, after the physics plugin; the systems live in locomotion.h,
// animation.h, motion.h, seats.h, health.h and rigs.h.
//
// Resources: `Controls`, `View`, `Family` (inserted); `Roster` and `Wardrobe` (queued by the
// PreStartup loader "character.loadCharacters" from the model list and the wardrobe file).
// Components: on a character's root `Player` (the player's only), `Intent`, `Health`, `Character`,
// `TraversalConfig`, `Traversal`, `Outfit`, `Seated`, `Ragdoll`; on its body child `Body` and
// `State`; `Garment` on each worn item; `Ladder` on a ladder.
// Sets: "character.Load" (PreStartup, the loader); "character.Input" → "character.Act" (Update;
// "character.stopDowned" between them). Also
// "character.indexFamily" (PreUpdate); traverse → locomote (FixedUpdate); in FixedPostUpdate the
// fall of the incapacitated before "physics.Prepare", motion memory and ragdolls after
// "physics.Writeback"; in PostUpdate the poses, before "render.Animate" and "transform.Propagate"
// or inside "render.Animate" between its advance and its bone attachment.
// Needs: the engine's defaults (the model, animation and texture loaders; the render and transform
// sets) and the physics plugin (character controllers and its sets).
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "character/roster.h"
#include "character/wardrobe.h"
#include "korrin/asset/asset.h"
#include "korrin/korrin.h"
#include "korrin/render/render.h"

namespace character {

// PreStartup set of the loader of the people ("character.loadCharacters"). What must load after
// them orders itself after it: the world's kit, which a budget shared with them judges as loaded
// after the people (as the kit check does).
inline const char* const Load = "character.Load";
// Update set of the player's input; the vehicles' chain runs after it.
inline const char* const Input = "character.Input";
// Update set of the acting systems (seat, dress, clothe, face, animate), after `Input`.
inline const char* const Act = "character.Act";

// The character module's entry point; the game's configuration is copied in when it builds.
struct Plugin : korrin::Plugin {
  std::vector<character::Model> Models;  // models to load, in order: skin index = body index
  std::string Wardrobe;                  // wardrobe file relative to the asset root; empty: none
  std::function<korrin::render::Pass(const MeshSet&)> Outline;  // builds a dressed body's outline pass
  bool DisableCloth = false;                                    // true: garments never get cloth

  // Inserts the resources and registers the loader and every system.
  void Build(korrin::App& app) override;
};

// The start-up loader's work: loads every model with its clips into a roster (fitting a model of
// scale 0 to 1.75 m) and the wardrobe file (one empty body per model when the path is empty),
// and queues both as the `Roster` and `Wardrobe` resources. A clip the table names but the file
// lacks is one warning line naming the model and the clip; its states keep the name.
// A model file that cannot be loaded stops the program with the loader's error; a bad wardrobe
// with "character: " and its error.
void loadCharacters(const Plugin& config, korrin::Commands& cmd,
                    korrin::asset::Loader<korrin::render::Model>& models,
                    korrin::asset::Loader<korrin::render::Animations>& anims,
                    korrin::asset::Loader<korrin::render::Texture>& textures,
                    korrin::Res<korrin::asset::Settings>& settings);

// The uniform scale that fits a model of the given bounding-box height (m) to 1.75 m; 1 when the
// height is not positive.
float fitScale(float height);

}  // namespace character
