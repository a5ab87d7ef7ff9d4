// ParticlePpInstanceSSE2: hands a frame to the SSE2 kernel, run by the
// instance's step threads at its vector width.
#include "particle/particle_pp_instance_sse2.h"

#include "particle/step_engine.h"

namespace particle_pp {

pp::Var ParticlePpInstanceSSE2::UpdateAndDrawSSE2(float x, float y, float force,
                                                  bool keep_trails) {
  return pp::Var(step_engine()->Step(StepKernel::kSSE2, particle_store(),
                                     pixels(), pixel_width(), pixel_height(),
                                     x, y, force, keep_trails));
}

}  // namespace particle_pp
