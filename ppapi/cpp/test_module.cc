// The module factory of cpp_tests.
#include "ppapi/cpp/test_module.h"

#include "ppapi/cpp/scriptable_object.h"
#include "ppapi/cpp/url_loader.h"

namespace pp_testing {
namespace {

// Supplies the module and instance that the framework creates, and lets a test make single stages
// fail. CreateModule, the module's Init, CreateInstance and the instance's Init each read their
// own switch when called, so it must be set before that stage runs. In the other direction,
// TestInstance counts its lifetime and records its events in the same shared switches, where a
// test reads them.
class TestModule : public pp::Module {
 public:
  bool Init() override { return !Switches().module_init_fails; }
  pp::Instance* CreateInstance(PP_Instance instance) override {
    if (Switches().create_instance_fails) return nullptr;
    return new TestInstance(instance);
  }
};

}  // namespace

TestSwitches& Switches() {
  static TestSwitches switches;  // process lifetime
  return switches;
}

TestInstance::TestInstance(PP_Instance instance) : pp::Instance(instance) {
  ++Switches().instances_alive;
}

TestInstance::~TestInstance() { --Switches().instances_alive; }

bool TestInstance::Init(uint32_t, const char*[], const char*[]) {
  return !Switches().instance_init_fails;
}

void TestInstance::DidChangeView(const pp::Rect& position, const pp::Rect&) {
  ++Switches().view_changes;
  Switches().last_position = position;
}

bool TestInstance::HandleDocumentLoad(const pp::URLLoader& url_loader) {
  ++Switches().document_loads;
  // Keeps the bare handle without adding a reference, so it serves for comparison and does not
  // keep the loader alive.
  Switches().last_loader = url_loader.pp_resource();
  return true;
}

pp::Var TestInstance::GetInstanceObject() {
  return pp::Var(this, new pp::deprecated::ScriptableObject());
}

}  // namespace pp_testing

namespace pp {

Module* CreateModule() {
  if (pp_testing::Switches().create_module_fails) return nullptr;
  return new pp_testing::TestModule();
}

}  // namespace pp
