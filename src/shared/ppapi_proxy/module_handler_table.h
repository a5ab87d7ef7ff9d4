// The module's handler table: the 21 methods it serves, in rpc order (entry
// k is rpc number k; 0 is discovery), each with the server stub that
// unpacks the request's records and calls its handler.
#ifndef SRC_SHARED_PPAPI_PROXY_MODULE_HANDLER_TABLE_H_
#define SRC_SHARED_PPAPI_PROXY_MODULE_HANDLER_TABLE_H_

#include "srpc/srpc_service.h"

namespace ppapi_proxy {

// 21 entries and the ending entry (signature none).
const vesk::HandlerEntry* ModuleHandlerTable();

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_MODULE_HANDLER_TABLE_H_
