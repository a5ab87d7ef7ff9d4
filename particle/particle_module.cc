// ParticleModule and the factory through which the framework makes it.
#include "particle/particle_module.h"

#include "particle/particle_pp_instance_sse2.h"

namespace particle_pp {

pp::Instance* ParticleModule::CreateInstance(PP_Instance instance) {
  return new ParticlePpInstanceSSE2(instance);
}

}  // namespace particle_pp

namespace pp {

Module* CreateModule() { return new particle_pp::ParticleModule(); }

}  // namespace pp
