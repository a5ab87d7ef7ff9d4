// The module's handler table and the service built from it.
#include "src/shared/ppapi_proxy/module_handler_table.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>

#include "srpc/module_signatures.h"

// Checks the table against the list of signatures, then builds a service from it and looks methods
// up by signature. The first case proves order and presence only, not that each stub calls the
// right handler.
TEST_CASE("the handler table lists the 21 methods in rpc order") {
  const vesk::HandlerEntry* table = ppapi_proxy::ModuleHandlerTable();
  for (uint32_t i = 0; i < vesk::kModuleMethodCount; ++i) {
    CAPTURE(i);
    REQUIRE(table[i].signature != nullptr);
    CHECK(std::string(table[i].signature) == vesk::kModuleMethodSignatures[i]);
    const bool has_handler = table[i].handler != nullptr;
    CHECK(has_handler);
  }
  CHECK(table[vesk::kModuleMethodCount].signature == nullptr);
}

TEST_CASE("the module's service text is 22 lines in 546 bytes") {
  vesk::SrpcService* service =
      vesk::NewServiceFromHandlers(ppapi_proxy::ModuleHandlerTable());
  REQUIRE(service != nullptr);
  // The 21 handlers and the discovery method, which has number 0.
  CHECK(service->method_count == 22);
  CHECK(service->service_text_length == vesk::kModuleServiceTextLength);
  // One less than the 546 bytes, because strlen leaves out the ending NUL.
  CHECK(std::strlen(service->service_text) == 545);
  CHECK(vesk::FindMethodBySignature(service, "PPP_ShutdownModule::") ==
        vesk::kModuleRpcShutdownModule);
  CHECK(vesk::FindMethodBySignature(service,
                                    "PPP_Instance_GetInstanceObject:i:C") ==
        vesk::kModuleRpcInstanceGetInstanceObject);
  // The lookup compares the whole signature, so a known name with an extra input is not found.
  CHECK(vesk::FindMethodBySignature(service, "PPP_ShutdownModule::i") == -1);
  vesk::DeleteService(service);
}
