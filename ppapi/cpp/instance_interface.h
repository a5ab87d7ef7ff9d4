// The module's "PPP_Instance;0.4" table: adapters that route the browser's
// instance calls to the pp::Instance registered for the handle.
#ifndef PPAPI_CPP_INSTANCE_INTERFACE_H_
#define PPAPI_CPP_INSTANCE_INTERFACE_H_

#include "ppapi/c/ppp_instance.h"

namespace pp {
namespace internal {

// The constant table; lives for the process.
const PPP_Instance* InstanceInterface();

}  // namespace internal
}  // namespace pp

#endif  // PPAPI_CPP_INSTANCE_INTERFACE_H_
