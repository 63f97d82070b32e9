// What a shot's picture shows: holes in the ground and the sky band, counted over its pixels by
// the view ray each pixel stands for.
#pragma once

#include <cstddef>

#include "korrin/platform/types.h"

namespace harness {

// The pixels whose view ray points more than 2° below the horizon, and the share of them that
// show the clear colour ([0, 1]): nothing was drawn there, the sky shows through the ground.
struct groundHoles {
  long below = 0;
  double sky = 0;
};

// The sky band: the pixels whose view ray points more than 5° above the horizon, clear of the
// HUD's plates; their mean colour and brightness (Rec. 601 luma), the spread of the brightness
// (standard deviation: a flat, dusty sky has little) and the sparks, pixels at least 40 brighter
// than the band's mean (stars at night).
struct skyBand {
  std::size_t pixels = 0;
  double r = 0, g = 0, b = 0;
  double luma = 0;
  double spread = 0;
  long sparks = 0;
};

// Holes in the ground of `img`, seen from `cam`, drawn on the clear colour `clear`. Tolerant by a
// few steps per channel for multisampled edges; the haze drawn over distant ground differs from
// the clear colour by far more. The 2° keep to rays that meet the ground well inside the far plane
// wherever the camera stands.
groundHoles groundless(const rl::Image& img, const rl::Camera3D& cam, rl::Color clear);

// The sky band of `img` seen from `cam`.
skyBand skyBandOf(const rl::Image& img, const rl::Camera3D& cam);

}  // namespace harness
