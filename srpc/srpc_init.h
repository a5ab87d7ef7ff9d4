// Start-up and shutdown of the SRPC layer and its environment switches.
#ifndef SRPC_SRPC_INIT_H_
#define SRPC_SRPC_INIT_H_

namespace vesk {

// Sets the fragment data limit (until then every send fails). Call once
// before any other SRPC use; always returns true.
bool VeskSrpcModuleInit();
// Nothing to release; the counterpart of VeskSrpcModuleInit.
void VeskSrpcModuleShutdown();

// True when VESK_SRPC_DEBUG is set (any value, also empty). Read once, on
// first use; holds for the life of the process. Debug texts go to standard
// output, flushed after each write.
bool SrpcDebugEnabled();
// True when VESK_SRPC_STANDALONE is set (any value). Not used by SRPC.
bool SrpcStandaloneRequested();

}  // namespace vesk

#endif  // SRPC_SRPC_INIT_H_
