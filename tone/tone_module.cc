// ToneModule and the factory through which the framework makes it.
#include "tone/tone_module.h"

#include "tone/tone_instance.h"

namespace tone_pp {

pp::Instance* ToneModule::CreateInstance(PP_Instance instance) {
  return new ToneInstance(instance);
}

}  // namespace tone_pp

namespace pp {

Module* CreateModule() { return new tone_pp::ToneModule(); }

}  // namespace pp
