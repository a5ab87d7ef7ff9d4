// Making and destroying channels: server channels over a handler-built
// service, client channels that learn the peer's methods by discovery, the
// discovery handler itself, and the module's accept-and-serve entry.
#include <cstdlib>
#include <cstring>

#include "srpc/srpc_service.h"

namespace vesk {

// Ties a channel to its message channel and to the services it owns, and lets a client learn what
// the peer offers. InitClientChannel calls method 0 through a temporary service, checks the text
// that comes back and builds the lasting client service from it. ServiceDiscovery gives that text:
// it presets an error, replaces it only when the text fits the caller's buffer, and runs the
// closure either way.
void ServiceDiscovery(RpcRecord* rpc, ArgVector /*inputs*/, ArgVector outputs,
                      SrpcClosure* done) {
  rpc->result = SRPC_APP_ERROR;
  const SrpcService* server =
      rpc->channel == nullptr ? nullptr : rpc->channel->server;
  SrpcArg* answer = outputs[0];
  // On entry the count is the buffer's capacity; line by line it then becomes the length written,
  // so a 40-byte text in a 4000-byte buffer leaves 40.
  if (server != nullptr && answer->data != nullptr &&
      server->service_text_length <= answer->value.count) {
    // A service built from handlers counts its NUL in the length, so the
    // answer is the text with its NUL.
    std::memcpy(answer->data, server->service_text,
                server->service_text_length);
    answer->value.count = server->service_text_length;
    rpc->result = SRPC_OK;
  }
  done->Run(done);
}

bool InitServerChannel(SrpcChannel* channel, int32_t descriptor,
                       SrpcService* service, void* instance_data) {
  std::memset(channel, 0, sizeof(*channel));
  channel->message_channel = MessageChannelNew(descriptor);
  if (channel->message_channel == nullptr) return false;
  channel->server = service;
  channel->server_instance_data = instance_data;
  return true;
}

bool InitClientChannel(SrpcChannel* channel, int32_t descriptor) {
  std::memset(channel, 0, sizeof(*channel));
  channel->message_channel = MessageChannelNew(descriptor);
  if (channel->message_channel == nullptr) return false;
  const HandlerEntry no_handlers[] = {{nullptr, nullptr}};
  // InvokeV looks up each number in the client service, so even the discovery call needs one. A
  // table holding just its terminator is enough for method 0.
  channel->client = NewServiceFromHandlers(no_handlers);
  ArgVector inputs = AllocArgVector(0);
  ArgVector outputs = AllocArgVector(1);
  char* text = static_cast<char*>(std::calloc(1, kDiscoveryBufferSize));
  bool ok = channel->client != nullptr && inputs != nullptr &&
            outputs != nullptr && text != nullptr;
  if (ok) {
    outputs[0]->tag = kArgCharArray;
    outputs[0]->value.count = kDiscoveryBufferSize;
    outputs[0]->data = text;
    ok = InvokeV(channel, 0, inputs, outputs) == SRPC_OK;
  }
  DeleteService(channel->client);
  channel->client = nullptr;
  if (ok) {
    // The text must end within what arrived.
    uint32_t received = outputs[0]->value.count;
    // The bound is tested first because memchr would otherwise read past the buffer when the count
    // is too large.
    ok = received <= kDiscoveryBufferSize &&
         std::memchr(text, '\0', received) != nullptr;
  }
  if (ok) {
    channel->client = NewServiceFromText(text);
    ok = channel->client != nullptr;
  }
  std::free(text);
  FreeArgVector(inputs);
  FreeArgVector(outputs);
  // A failure at any step after the message channel exists ends here, leaving both the client
  // service and the message channel null.
  if (!ok) {
    MessageChannelDelete(channel->message_channel);
    channel->message_channel = nullptr;
  }
  return ok;
}

bool SetClientServiceFromText(SrpcChannel* channel, const char* text) {
  // The new service is built before the old one is deleted, so a text that is refused leaves the
  // channel as it was.
  SrpcService* service = NewServiceFromText(text);
  if (service == nullptr) return false;
  DeleteService(channel->client);
  channel->client = service;
  return true;
}

void SetServerService(SrpcChannel* channel, SrpcService* service) {
  // Setting the service already in place must not delete it, or the channel would keep a dangling
  // pointer.
  if (channel->server != service) DeleteService(channel->server);
  channel->server = service;
}

void DestroyChannel(SrpcChannel* channel) {
  if (channel == nullptr) return;
  DeleteService(channel->client);
  channel->client = nullptr;
  DeleteService(channel->server);
  channel->server = nullptr;
  MessageChannelDelete(channel->message_channel);
  channel->message_channel = nullptr;
}

bool AcceptAndServe(const HandlerEntry* handlers) {
  int32_t connection = Runtime().accept(kBoundSocketDescriptor);
  if (connection == -1) return false;
  bool served = RunServerLoop(connection, handlers, nullptr);
  // The connection is closed whether or not the loop succeeded, and a failed close turns a served
  // connection into a failure.
  if (Runtime().close(connection) != 0) return false;
  return served;
}

}  // namespace vesk
