// The diagnostics overlay's and gizmos' drawing systems. They read this module's views, so the
// render side registers them; they draw nothing until the diagnostics plugin has added its state.
#include "korrin/diag/diag.h"

#include "korrin/platform/core.h"
#include "korrin/render/frame.h"
#include "korrin/render/sprite.h"

namespace korrin::render {

namespace {

// Draws the gizmo buffer inside the 3D pass. It returns without drawing while the diagnostics
// plugin has not added the buffer, when no View3D resource exists, or when no 3D camera pass
// opened this frame.
void gizmos3D(korrin::Res<diag::gizmoBuffer>* buffer, korrin::Res<View3D>* view) {
  const diag::gizmoBuffer* b = buffer->TryGet();
  const View3D* v = view->TryGet();
  if (b == nullptr || v == nullptr || !v->Active) return;
  diag::drawGizmos3D(*b);
}

// This is the 2D counterpart of gizmos3D: it draws only when the buffer exists and View2D reports
// an open 2D world camera for this frame.
void gizmos2D(korrin::Res<diag::gizmoBuffer>* buffer, korrin::Res<View2D>* view) {
  const diag::gizmoBuffer* b = buffer->TryGet();
  const View2D* v = view->TryGet();
  if (b == nullptr || v == nullptr || !v->Active) return;
  diag::drawGizmos2D(*b);
}

void overlay(korrin::Res<korrin::Time>* time, korrin::Query0Where<>* entities,
             korrin::Res<diag::Stats>* stats, korrin::Res<diag::gizmoBuffer>* buffer,
             korrin::Local<diag::frameTimes>* state) {
  // The frame-times local is filled first with this frame's delta, FPS, entity count, gizmo count
  // and stats, and then drawn. Unlike the gizmo systems, every resource here is read with Get
  // rather than TryGet.
  diag::overlayLines(*state->Get(), time->Get()->DeltaSecs(), rl::GetFPS(), entities->Count(),
                     buffer->Get()->count(), *stats->Get());
  diag::drawOverlay(*state->Get());
}

}  // namespace

void buildDiagnostics(korrin::App& app) {
  app.AddSystems(korrin::Render, korrin::Fn2<gizmos3D>().Named("diag.gizmos3D").InSet(Draw3D),
                 korrin::Fn2<gizmos2D>().Named("diag.gizmos2D").InSet(DrawWorld2D));
  // The overlay runs only while a View3D resource exists and an Overlay resource is present with
  // Visible set, so a missing or hidden Overlay skips the whole system.
  app.AddSystems(korrin::Render, korrin::Fn5<overlay>()
                                     .Named("diag.overlay")
                                     .InSet(Draw2D)
                                     .RunIf(korrin::ResourceExists<View3D>(),
                                            korrin::Cond1([](korrin::Res<diag::Overlay>* o) {
                                              const diag::Overlay* shown = o->TryGet();
                                              return shown != nullptr && shown->Visible;
                                            })));
}

}  // namespace korrin::render
