// ParticleModule: the particle application's module object. Every instance
// it makes is a ParticlePpInstanceSSE2; the page picks the kernel per frame.
#ifndef PARTICLE_PARTICLE_MODULE_H_
#define PARTICLE_PARTICLE_MODULE_H_

#include "ppapi/cpp/module.h"

namespace particle_pp {

class ParticleModule : public pp::Module {
 public:
  ParticleModule() = default;
  ~ParticleModule() override = default;

  pp::Instance* CreateInstance(PP_Instance instance) override;
};

}  // namespace particle_pp

#endif  // PARTICLE_PARTICLE_MODULE_H_
