// ParticlePpInstanceSSE2: hands a frame to the SSE2 kernel.
#include "particle/particle_pp_instance_sse2.h"

#include "particle/sse2_kernel.h"

namespace particle_pp {

pp::Var ParticlePpInstanceSSE2::UpdateAndDrawSSE2(float x, float y, float force,
                                                  bool keep_trails) {
  return pp::Var(SSE2UpdateAndDraw(particle_store(), pixels(), pixel_width(),
                                   pixel_height(), x, y, force, keep_trails));
}

}  // namespace particle_pp
