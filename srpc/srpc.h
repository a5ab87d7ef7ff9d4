// The whole public SRPC interface in one include.
#ifndef SRPC_SRPC_H_
#define SRPC_SRPC_H_

#include "srpc/message_channel.h"
#include "srpc/srpc_channel.h"
#include "srpc/srpc_init.h"
#include "srpc/srpc_service.h"
#include "srpc/srpc_types.h"

#endif  // SRPC_SRPC_H_
