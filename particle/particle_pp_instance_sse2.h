// ParticlePpInstanceSSE2: the instance the module creates. It adds the SSE2
// kernel to ParticlePpInstance; the page picks the kernel on every frame.
#ifndef PARTICLE_PARTICLE_PP_INSTANCE_SSE2_H_
#define PARTICLE_PARTICLE_PP_INSTANCE_SSE2_H_

#include "particle/particle_pp_instance.h"

namespace particle_pp {

class ParticlePpInstanceSSE2 : public ParticlePpInstance {
 public:
  explicit ParticlePpInstanceSSE2(PP_Instance instance)
      : ParticlePpInstance(instance) {}
  ~ParticlePpInstanceSSE2() override = default;

  // One step of the SSE2 kernel: 1.0, or 0.0 when there is no store or no
  // pixel memory yet.
  pp::Var UpdateAndDrawSSE2(float x, float y, float force,
                            bool keep_trails) override;
};

}  // namespace particle_pp

#endif  // PARTICLE_PARTICLE_PP_INSTANCE_SSE2_H_
