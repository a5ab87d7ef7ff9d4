// SRPC services: numbered method lists built from a handler table (the side
// that serves) or from a peer's discovery text (the side that calls), lookup
// by number and by exact signature, and the construction of server and
// client channels, including the module's accept-and-serve entry.
//
// Method 0 of every service built from handlers is "service_discovery::C",
// whose answer is the service text: one "name:inputs:outputs\n" line per
// method in method order, then a NUL.
#ifndef SRPC_SRPC_SERVICE_H_
#define SRPC_SRPC_SERVICE_H_

#include <cstdint>

#include "srpc/srpc_channel.h"

namespace vesk {

// Capacity of the discovery answer that InitClientChannel accepts; the
// peer's service text, NUL included, must fit.
constexpr uint32_t kDiscoveryBufferSize = 4000;

// One entry of a handler table; a table ends with an entry whose signature
// is nullptr.
struct HandlerEntry {
  const char* signature;  // "name:inputs:outputs"
  SrpcMethod handler;
};

// One method: three owned (malloc()ed) texts and a handler (none for
// methods learned from text).
struct MethodDesc {
  char* name;
  char* input_types;
  char* output_types;
  SrpcMethod handler;
};

struct SrpcService {
  MethodDesc* methods;  // owned; method i has rpc number i
  uint32_t method_count;
  char* service_text;  // owned; the discovery answer
  // Built from handlers: strlen(service_text) + 1; built from text: the
  // text's length without its NUL.
  uint32_t service_text_length;
};

// Splits a signature at the start of |text|: the name up to the first ':',
// newline or end (must be followed by ':'), the input letters likewise, the
// output letters up to the next newline, ':' or end. Fills the three texts of
// |method| (malloc()ed; the handler is left alone) and returns the position
// just after the output letters, or nullptr when the text is malformed or
// memory runs out (nothing is then allocated).
const char* ParseSignature(const char* text, MethodDesc* method);

// Fills a caller-owned (zeroed or destroyed) service record. False when an
// allocation fails, or for text that is not a list of complete lines of
// well-formed signatures; nothing is left allocated then.
bool BuildServiceFromHandlers(SrpcService* service,
                              const HandlerEntry* handlers);
bool BuildServiceFromText(SrpcService* service, const char* text);
// Frees the methods' texts, the method array and the service text; the
// record itself stays with the caller. Accepts nullptr.
void DestroyService(SrpcService* service);

// Heap services, as channels own them: nullptr on failure.
SrpcService* NewServiceFromHandlers(const HandlerEntry* handlers);
SrpcService* NewServiceFromText(const char* text);
// DestroyService and free the record. Accepts nullptr.
void DeleteService(SrpcService* service);

// Found when n < method_count; the three texts stay owned by the service.
bool MethodNameAndTypes(const SrpcService* service, uint32_t n,
                        const char** name, const char** input_types,
                        const char** output_types);
// The handler of method n, or none (also for a missing service or n out of
// range).
SrpcMethod MethodHandler(const SrpcService* service, uint32_t n);
// The first method whose "name:inputs:outputs" equals |signature| exactly,
// or -1 (also for a missing or empty service).
int32_t FindMethodBySignature(const SrpcService* service,
                              const char* signature);
// method_count, or 0 for a missing service.
uint32_t MethodCount(const SrpcService* service);
// Prints the method table on standard output (not governed by the debug
// switch); "NULL service\n" for nullptr.
void PrintService(const SrpcService* service);

// A channel on |descriptor| that serves |service|. On success the channel
// owns the service; on failure (the message channel cannot be made) the
// caller keeps it and the channel record is left empty.
bool InitServerChannel(SrpcChannel* channel, int32_t descriptor,
                       SrpcService* service, void* instance_data);
// A channel that calls the peer on |descriptor|: learns the peer's methods
// by discovery (method 0). False on any failure; the channel record is then
// left with message_channel none. The descriptor is never closed.
bool InitClientChannel(SrpcChannel* channel, int32_t descriptor);
// Replaces the channel's client service by one built from |text| (the
// peer's method list, as handed over at initialisation). False when the
// text does not parse; the old client service then stays.
bool SetClientServiceFromText(SrpcChannel* channel, const char* text);
// Replaces the channel's server service (taken over; the old one is freed),
// so that one channel can both call the peer and serve it.
void SetServerService(SrpcChannel* channel, SrpcService* service);
// Frees the client and server services and the message channel; the record
// belongs to its owner and the descriptor is not closed. Accepts nullptr.
void DestroyChannel(SrpcChannel* channel);

// The module's connection: accepts one connection on the bound socket
// (descriptor 3), serves it with |handlers| until the loop ends and closes
// it. False when nothing can be accepted, when serving could not start, or
// when closing fails.
bool AcceptAndServe(const HandlerEntry* handlers);

}  // namespace vesk

#endif  // SRPC_SRPC_SERVICE_H_
