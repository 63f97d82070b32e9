// korrin/defaults: the engine's basic set of plugins in one group, so a program adds it first and
// its own plugins then find every engine resource, store and system set in place.
//
// The group adds, in this order: window, asset, input, transform, render, audio and diagnostics
// (hidden panel, toggled with F3). It holds a copy of the configuration taken when it is made.
//
// Resources, components and sets: those of the seven plugins (each header's opening says them).
// Needs: nothing; it is the first thing a program adds.
#pragma once

#include <string>

#include "korrin/korrin.h"
#include "korrin/window/window.h"

namespace korrin::defaults {

// What the group passes on to its plugins. Zero values mean the plugins' own defaults.
struct Config {
  window::Config Window;  // the window plugin's configuration, unchanged
  std::string AssetRoot;  // the asset root folder; empty means "assets"
};

// The plugin group; nothing happens until it is added with `App::AddPlugins`.
korrin::PluginFunc Plugins(Config config);

}  // namespace korrin::defaults
