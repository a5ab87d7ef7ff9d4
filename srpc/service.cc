// Services: parsing signatures, building a method list from a handler table
// or from a peer's text, and looking methods up by number or signature.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "srpc/srpc_service.h"

namespace vesk {

// The discovery handler, method 0 of every service built from handlers.
void ServiceDiscovery(RpcRecord* rpc, ArgVector inputs, ArgVector outputs,
                      SrpcClosure* done);

namespace {

constexpr char kDiscoverySignature[] = "service_discovery::C";
// More lines than this cannot be counted into the method array.
constexpr uint32_t kMaxServiceLines = 0x0FFFFFFE;

// Length of the part starting at |text| that ends at ':', newline or end.
size_t PartLength(const char* text) { return std::strcspn(text, ":\n"); }

// Returns a malloc()ed copy that the caller must free. A length of 0 still gives a one-byte empty
// string, so null can only mean that the allocation failed.
char* CopyPart(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Also works on a zeroed entry, since free() accepts null; the failure path of
// BuildServiceFromHandlers relies on that for entries it never parsed.
void FreeMethodTexts(MethodDesc* method) {
  std::free(method->name);
  std::free(method->input_types);
  std::free(method->output_types);
  method->name = nullptr;
  method->input_types = nullptr;
  method->output_types = nullptr;
}

// Appends "%s:%s:%s\n" for every method to one text, NUL-terminated.
char* BuildServiceText(const MethodDesc* methods, uint32_t count,
                       size_t* length) {
  // The 3 covers two colons and the newline. For the discovery method alone the sum is 17 + 0 + 1
  // + 3 = 21, and the NUL is allocated on top.
  size_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    total += std::strlen(methods[i].name) +
             std::strlen(methods[i].input_types) +
             std::strlen(methods[i].output_types) + 3;
  }
  char* text = static_cast<char*>(std::malloc(total + 1));
  if (text == nullptr) return nullptr;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // snprintf returns the length without the NUL, so the next method's line starts on top of that
    // NUL and the lines join into one text.
    at +=
        std::snprintf(text + at, total + 1 - at, "%s:%s:%s\n", methods[i].name,
                      methods[i].input_types, methods[i].output_types);
  }
  text[at] = '\0';
  *length = at;
  return text;
}

}  // namespace

// Returns a pointer into |text| at the character that ended the output part: NUL, newline or a
// further colon. The caller decides whether that ending is acceptable. |method| is written only
// once all three copies exist, so a null return leaves it as it was.
const char* ParseSignature(const char* text, MethodDesc* method) {
  const char* name = text;
  size_t name_length = PartLength(name);
  // A part also stops at a newline, so a signature cannot run on into the next line: in "a\n:i:i"
  // the name ends at the newline, not at a colon, and parsing fails.
  if (name[name_length] != ':') return nullptr;
  const char* inputs = name + name_length + 1;
  size_t input_length = PartLength(inputs);
  if (inputs[input_length] != ':') return nullptr;
  const char* outputs = inputs + input_length + 1;
  size_t output_length = PartLength(outputs);
  char* name_copy = CopyPart(name, name_length);
  char* input_copy = CopyPart(inputs, input_length);
  char* output_copy = CopyPart(outputs, output_length);
  if (name_copy == nullptr || input_copy == nullptr || output_copy == nullptr) {
    std::free(name_copy);
    std::free(input_copy);
    std::free(output_copy);
    return nullptr;
  }
  method->name = name_copy;
  method->input_types = input_copy;
  method->output_types = output_copy;
  return outputs + output_length;
}

// The fields of |service| are overwritten without being freed, and only on success, so it should
// come in empty and is unchanged after false. A null table counts as an empty one.
bool BuildServiceFromHandlers(SrpcService* service,
                              const HandlerEntry* handlers) {
  uint32_t count = 0;
  while (handlers != nullptr && handlers[count].signature != nullptr) ++count;
  // Methods 0..count and one empty entry after them.
  MethodDesc* methods = static_cast<MethodDesc*>(
      std::calloc(static_cast<size_t>(count) + 2, sizeof(MethodDesc)));
  if (methods == nullptr) return false;
  bool ok = ParseSignature(kDiscoverySignature, &methods[0]) != nullptr;
  methods[0].handler = ServiceDiscovery;
  // Table entry i becomes method i + 1, because discovery holds number 0. The first signature that
  // fails to parse stops the loop.
  for (uint32_t i = 0; ok && i < count; ++i) {
    ok = ParseSignature(handlers[i].signature, &methods[i + 1]) != nullptr;
    methods[i + 1].handler = handlers[i].handler;
  }
  size_t length = 0;
  // A parse failure and a failed allocation both end as a null text, so one cleanup serves both.
  char* text = ok ? BuildServiceText(methods, count + 1, &length) : nullptr;
  if (text == nullptr) {
    // Covers entries the loop never reached as well; calloc left their pointers null.
    for (uint32_t i = 0; i <= count; ++i) FreeMethodTexts(&methods[i]);
    std::free(methods);
    return false;
  }
  service->methods = methods;
  service->method_count = count + 1;
  service->service_text = text;
  // The stored length includes the NUL here, 22 for a service with discovery alone, whereas
  // BuildServiceFromText stores the length without it.
  service->service_text_length = static_cast<uint32_t>(length + 1);
  return true;
}

// Works in two passes: the first counts lines to size the array, the second parses them. Handlers
// stay null from calloc, as a text names methods but carries no code. Like the handler build, it
// sets |service| only on success.
bool BuildServiceFromText(SrpcService* service, const char* text) {
  if (text == nullptr) return false;
  size_t lines = 0;
  const char* at = text;
  while (*at != '\0') {
    const char* end = std::strchr(at, '\n');
    if (end == nullptr) return false;  // the last line lacks its newline
    ++lines;
    // Keeps the count within 32 bits, so the cast to method_count below loses nothing.
    if (lines > kMaxServiceLines) return false;
    at = end + 1;
  }
  // An empty text is valid and gives no methods; asking for one entry then keeps a null result
  // meaning failure only.
  MethodDesc* methods = static_cast<MethodDesc*>(
      std::calloc(lines == 0 ? 1 : lines, sizeof(MethodDesc)));
  if (methods == nullptr) return false;
  at = text;
  bool ok = true;
  size_t parsed = 0;
  for (; parsed < lines; ++parsed) {
    const char* end = ParseSignature(at, &methods[parsed]);
    if (end == nullptr) {
      ok = false;
      break;
    }
    // A fourth part, as in "a:i:i:x\n", parses but stops at a colon. The entry already owns its
    // texts and is freed here, because the cleanup below covers only entries before |parsed|.
    if (*end != '\n') {
      FreeMethodTexts(&methods[parsed]);
      ok = false;
      break;
    }
    at = end + 1;
  }
  size_t length = std::strlen(text);
  char* copy = ok ? CopyPart(text, length) : nullptr;
  if (copy == nullptr) {
    for (size_t i = 0; i < parsed; ++i) FreeMethodTexts(&methods[i]);
    std::free(methods);
    return false;
  }
  service->methods = methods;
  service->method_count = static_cast<uint32_t>(lines);
  service->service_text = copy;
  service->service_text_length = static_cast<uint32_t>(length);
  return true;
}

// Frees what the service owns but not the object itself, so it also suits a service on the stack.
// The reset fields make a second call harmless.
void DestroyService(SrpcService* service) {
  if (service == nullptr) return;
  for (uint32_t i = 0; i < service->method_count; ++i) {
    FreeMethodTexts(&service->methods[i]);
  }
  std::free(service->methods);
  std::free(service->service_text);
  service->methods = nullptr;
  service->method_count = 0;
  service->service_text = nullptr;
  service->service_text_length = 0;
}

SrpcService* NewServiceFromHandlers(const HandlerEntry* handlers) {
  SrpcService* service = new (std::nothrow) SrpcService();
  if (service == nullptr) return nullptr;
  // A failed build leaves nothing attached to the service, so deleting the bare object is enough.
  if (!BuildServiceFromHandlers(service, handlers)) {
    delete service;
    return nullptr;
  }
  return service;
}

// Null stands for a null or malformed text as well as for a failed allocation. Release the result
// with DeleteService.
SrpcService* NewServiceFromText(const char* text) {
  SrpcService* service = new (std::nothrow) SrpcService();
  if (service == nullptr) return nullptr;
  if (!BuildServiceFromText(service, text)) {
    delete service;
    return nullptr;
  }
  return service;
}

void DeleteService(SrpcService* service) {
  if (service == nullptr) return;
  DestroyService(service);
  delete service;
}

// The returned pointers are borrowed from the service and last only until it is destroyed. On
// false the outputs are not written.
bool MethodNameAndTypes(const SrpcService* service, uint32_t n,
                        const char** name, const char** input_types,
                        const char** output_types) {
  if (service == nullptr || n >= service->method_count) return false;
  const MethodDesc& method = service->methods[n];
  *name = method.name;
  *input_types = method.input_types;
  *output_types = method.output_types;
  return true;
}

// Null means either a number out of range or a method without a handler, which is the case for
// each method built from a text.
SrpcMethod MethodHandler(const SrpcService* service, uint32_t n) {
  if (service == nullptr || n >= service->method_count) return nullptr;
  return service->methods[n].handler;
}

// Compares part by part, so no joined string has to be built. For "PPB_Core_GetTime::d" the name
// matches 16 characters up to a colon, the empty input part matches at the next colon, and "d"
// must equal the outputs. With duplicates the lowest number wins.
int32_t FindMethodBySignature(const SrpcService* service,
                              const char* signature) {
  if (service == nullptr || signature == nullptr) return -1;
  // The INT32_MAX bound keeps the index representable in the signed result, where -1 means not
  // found.
  for (uint32_t i = 0; i < service->method_count && i <= INT32_MAX; ++i) {
    const MethodDesc& method = service->methods[i];
    const char* at = signature;
    size_t length = std::strlen(method.name);
    // Reading at[length] stays inside the signature: equal prefixes mean it has at least that many
    // characters before its NUL. The colon test rejects longer names that merely begin with this
    // one.
    if (std::strncmp(at, method.name, length) != 0 || at[length] != ':') {
      continue;
    }
    at += length + 1;
    length = std::strlen(method.input_types);
    if (std::strncmp(at, method.input_types, length) != 0 ||
        at[length] != ':') {
      continue;
    }
    at += length + 1;
    // strcmp compares to the end of the string, so extra letters or a trailing newline prevent a
    // match.
    if (std::strcmp(at, method.output_types) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

uint32_t MethodCount(const SrpcService* service) {
  return service == nullptr ? 0 : service->method_count;
}

void PrintService(const SrpcService* service) {
  if (service == nullptr) {
    std::printf("NULL service\n");
    std::fflush(stdout);
    return;
  }
  std::printf("RPC %-20s %-10s %-10s\n", "Name", "Input args", "Output args");
  for (uint32_t i = 0; i < service->method_count; ++i) {
    const MethodDesc& method = service->methods[i];
    std::printf("%3u %-20s %-10s %-10s\n", i, method.name, method.input_types,
                method.output_types);
  }
  std::fflush(stdout);
}

}  // namespace vesk
