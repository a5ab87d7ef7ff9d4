// Fuzz target: the module's server loop with its real handler table and the
// particle application behind it. The input is a scripted runtime's message
// stream (platform/testing/scripted_runtime.h): everything the module
// receives, the browser's requests and its responses to the module's own
// calls, in order. The module accepts the scripted connection and serves it
// until the stream ends or the browser shuts it down. Seeded with recorded
// sessions (fuzz/record_session.sh).
//
// The module names its objects by address, which differs from run to run.
// So that a recorded session reaches the module's objects, an ObjectRef
// received with pid -2 is rewritten to name an object the module has sent
// (id 0 the most recent, 1 the one before, ...) with the module's pid;
// fuzz/record_session.sh writes the recorded ObjectRefs in that form.
//
// The module's state (instances, resources, objects) lives on from one
// input to the next, as it would in a module serving a long session.
#include <cstdint>
#include <vector>

#include "platform/runtime.h"
#include "platform/testing/scripted_runtime.h"
#include "src/shared/ppapi_proxy/module_handler_table.h"
#include "src/shared/ppapi_proxy/plugin_globals.h"
#include "src/shared/ppapi_proxy/plugin_var.h"
#include "srpc/srpc_init.h"
#include "srpc/srpc_service.h"

namespace {

constexpr uint64_t kRecordedPid = ~uint64_t{1};  // -2
constexpr size_t kRememberedObjects = 64;

vesk::RuntimeOperations scripted;
std::vector<uint64_t> sent_objects;  // most recent last

uint64_t Load64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void Store64(uint8_t* bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> 8 * i);
}

uint64_t ModulePid() {
  return static_cast<uint64_t>(ppapi_proxy::ModuleProcessId());
}

int32_t SendNoting(int32_t desc, const vesk::MessageHeader* header,
                   int32_t flags) {
  uint64_t pid = ModulePid();
  for (uint32_t e = 0; header != nullptr && e < header->entry_count; ++e) {
    const uint8_t* bytes =
        static_cast<const uint8_t*>(header->entries[e].base);
    uint32_t length = header->entries[e].length;
    for (uint32_t at = 0; at + 16 <= length; ++at) {
      if (Load64(bytes + at + 8) != pid) continue;
      uint64_t id = Load64(bytes + at);
      if (id == 0) continue;
      if (!sent_objects.empty() && sent_objects.back() == id) continue;
      if (sent_objects.size() == kRememberedObjects) {
        sent_objects.erase(sent_objects.begin());
      }
      sent_objects.push_back(id);
    }
  }
  return scripted.send_message(desc, header, flags);
}

int32_t ReceiveRewriting(int32_t desc, vesk::MessageHeader* header,
                         int32_t flags) {
  int32_t result = scripted.receive_message(desc, header, flags);
  if (result <= 0 || sent_objects.empty()) return result;
  uint32_t left = static_cast<uint32_t>(result);
  for (uint32_t e = 0; e < header->entry_count && left > 0; ++e) {
    uint8_t* bytes = static_cast<uint8_t*>(header->entries[e].base);
    uint32_t length = header->entries[e].length < left
                          ? header->entries[e].length
                          : left;
    left -= length;
    for (uint32_t at = 0; at + 16 <= length; ++at) {
      if (Load64(bytes + at + 8) != kRecordedPid) continue;
      uint64_t back = Load64(bytes + at) % sent_objects.size();
      Store64(bytes + at, sent_objects[sent_objects.size() - 1 - back]);
      Store64(bytes + at + 8, ModulePid());
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    vesk::VeskSrpcModuleInit();
    ppapi_proxy::RecordMainThread();
    return true;
  }();
  (void)started;
  vesk::testing::ScriptedRuntime runtime(data, size);
  scripted = vesk::Runtime();
  vesk::Runtime().send_message = SendNoting;
  vesk::Runtime().receive_message = ReceiveRewriting;
  vesk::AcceptAndServe(ppapi_proxy::ModuleHandlerTable());
  return 0;
}
