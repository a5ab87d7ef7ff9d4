// The one compiled copy of the double-precision particle step.
#include "particle/particle_step.h"

namespace particle_pp {

void StepParticlesInDouble(float* records, size_t count, double cx, double cy,
                           double force, const StepView& view) {
  for (size_t i = 0; i < count; ++i, records += kFloatsPerParticle)
    StepParticleInDouble(records, cx, cy, force, view);
}

}  // namespace particle_pp
