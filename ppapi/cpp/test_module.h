// The module and instance that cpp_tests runs the framework with, and the
// switches through which a case makes them misbehave.
#ifndef PPAPI_CPP_TEST_MODULE_H_
#define PPAPI_CPP_TEST_MODULE_H_

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module.h"

namespace pp_testing {

struct TestSwitches {
  bool create_module_fails = false;
  bool module_init_fails = false;
  bool create_instance_fails = false;
  bool instance_init_fails = false;
  int instances_alive = 0;
  int view_changes = 0;
  pp::Rect last_position;
  int document_loads = 0;
  PP_Resource last_loader = 0;
};

// Reset at the start of each case.
TestSwitches& Switches();

class TestInstance : public pp::Instance {
 public:
  explicit TestInstance(PP_Instance instance);
  ~TestInstance() override;

  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
  void DidChangeView(const pp::Rect& position, const pp::Rect& clip) override;
  bool HandleDocumentLoad(const pp::URLLoader& url_loader) override;
  pp::Var GetInstanceObject() override;
};

}  // namespace pp_testing

#endif  // PPAPI_CPP_TEST_MODULE_H_
