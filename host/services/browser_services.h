// The browser methods the module calls, as SRPC handler tables. Every
// handler finds its ModuleState through the channel's instance data, treats
// each id, size and rectangle as hostile, answers a request it cannot honour
// with SRPC_APP_ERROR (and zeroed outputs) and records a fault for
// requests that break the rules rather than merely fail.
#ifndef HOST_SERVICES_BROWSER_SERVICES_H_
#define HOST_SERVICES_BROWSER_SERVICES_H_

#include "srpc/srpc_service.h"

namespace vesk_host {

// All 60 browser methods in their fixed order; those the host does not
// serve answer SRPC_APP_ERROR. Process-lifetime table.
const vesk::HandlerEntry* BrowserHandlerTable();

// The same method list for the upcall channel, where nothing but discovery
// is answered (every method answers SRPC_APP_ERROR). Process-lifetime table.
const vesk::HandlerEntry* UpcallHandlerTable();

}  // namespace vesk_host

#endif  // HOST_SERVICES_BROWSER_SERVICES_H_
