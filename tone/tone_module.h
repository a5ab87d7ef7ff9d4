// ToneModule: the tone application's module object; every instance it
// makes is a ToneInstance.
#ifndef TONE_TONE_MODULE_H_
#define TONE_TONE_MODULE_H_

#include "ppapi/cpp/module.h"

namespace tone_pp {

class ToneModule : public pp::Module {
 public:
  ToneModule() = default;
  ~ToneModule() override = default;

  pp::Instance* CreateInstance(PP_Instance instance) override;
};

}  // namespace tone_pp

#endif  // TONE_TONE_MODULE_H_
