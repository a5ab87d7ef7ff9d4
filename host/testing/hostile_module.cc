// A module that misbehaves on purpose, for the host's robustness tests. The
// mode is the first argument or, without one, VESK_HOSTILE_MODE:
//
//   exit-at-once            exits with status 3 before accepting the host
//   exit-mid-call           exits with status 4 inside PPP_Instance_DidCreate
//   crash                   aborts inside PPP_InitializeModule
//   never-answer            never answers PPP_InitializeModule
//   garbage                 answers PPP_InitializeModule with records that
//                           are no messages
//   huge-fragment           answers it with a fragment claiming 2 GiB
//   request-flood           in its first view change, sends requests without
//                           end and never reads the answers
//   image-flood             in its first view change, creates 1x1 images
//                           without end and never releases one
//   unknown-instance-flood  in its first view change, asks for 2D contexts
//                           of an instance that does not exist, without end
//
// Otherwise it serves discovery, initialisation, instance creation and view
// changes like a well-behaved module.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/testing/raw_test_module.h"
#include "ppapi/wire/little_endian.h"
#include "srpc/browser_methods.h"
#include "srpc/module_signatures.h"
#include "srpc/srpc.h"

namespace {

using vesk::ArgVector;
using vesk::BrowserMethodSignature;
using vesk::ModuleMethodSignature;
using vesk::RpcRecord;
using vesk::SrpcClosure;
using vesk_host::raw_test_module::Done;
using vesk_host::raw_test_module::Ignore;
using vesk_host::raw_test_module::ShutdownModule;

// The bound socket the host's connection waits on.
constexpr int kBoundSocket = 3;
// An instance id the host never hands out.
constexpr int32_t kUnknownInstance = 0x7FFF0000;

std::string mode;
int connection = -1;

[[noreturn]] void WaitForever() {
  for (;;) pause();
}

void SendRecord(const std::vector<char>& bytes) {
  if (send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
    _exit(5);  // the host is gone: nothing more to do
  }
}

void PutWord(std::vector<char>* out, uint32_t word) {
  char bytes[4];
  ppapi_wire::StoreLE32(bytes, word);
  out->insert(out->end(), bytes, bytes + 4);
}

// One single-fragment request for PPB_Core_GetTime (no inputs, a double
// result): the fragment's
// length headers, the RPC header, and the one result template.
std::vector<char> GetTimeRequest() {
  std::vector<char> data;
  PutWord(&data, 0xC0DA0002);  // protocol version
  PutWord(&data, 0);           // request id
  PutWord(&data, 1);           // a request
  // Discovery is rpc 0; the browser methods follow in their order.
  PutWord(&data, vesk::kBrowserCoreGetTime + 1);
  PutWord(&data, 256);  // result
  PutWord(&data, 0);    // values
  PutWord(&data, 1);    // templates
  PutWord(&data, 'd');  // the template: tag, padding, value
  PutWord(&data, 0);
  PutWord(&data, 0);
  PutWord(&data, 0);
  std::vector<char> record;
  uint32_t size = static_cast<uint32_t>(data.size());
  PutWord(&record, size);  // total bytes and descriptors
  PutWord(&record, 0);
  PutWord(&record, size);  // this fragment's
  PutWord(&record, 0);
  record.insert(record.end(), data.begin(), data.end());
  return record;
}

void InitializeModule(RpcRecord* rpc, ArgVector in, ArgVector out,
                      SrpcClosure* done) {
  close(in[2]->value.h);
  if (mode == "crash") abort();
  if (mode == "never-answer") WaitForever();
  if (mode == "garbage") {
    for (int i = 0; i < 16; ++i) {
      SendRecord(std::vector<char>(40 + i, static_cast<char>(0xEE)));
    }
    WaitForever();
  }
  if (mode == "huge-fragment") {
    std::vector<char> record;
    PutWord(&record, 0x80000000u);  // total bytes
    PutWord(&record, 0);
    PutWord(&record, 0x80000000u);  // this fragment's
    PutWord(&record, 0);
    record.resize(record.size() + 64, 0);
    SendRecord(record);
    WaitForever();
  }
  vesk::SetClientServiceFromText(rpc->channel,
                                 static_cast<const char*>(in[3]->data));
  out[0]->value.i = static_cast<int32_t>(getpid());
  out[1]->value.i = 0;
  Done(rpc, done);
}

void DidCreate(RpcRecord* rpc, ArgVector, ArgVector out, SrpcClosure* done) {
  if (mode == "exit-mid-call") _exit(4);
  out[0]->value.i = 1;
  Done(rpc, done);
}

void DidChangeView(RpcRecord* rpc, ArgVector in, ArgVector, SrpcClosure* done) {
  vesk::SrpcChannel* channel = rpc->channel;
  int32_t instance = in[0]->value.i;
  char size[8];
  ppapi_wire::StoreLE32(size, 1);
  ppapi_wire::StoreLE32(size + 4, 1);
  if (mode == "request-flood") {
    std::vector<char> request = GetTimeRequest();
    for (;;) SendRecord(request);
  }
  if (mode == "image-flood") {
    for (;;) {
      int32_t image = 0;
      if (vesk::CallBySignature(
              channel, BrowserMethodSignature(vesk::kBrowserImageDataCreate),
              instance, 0, 8u, size, 1, &image) == vesk::SRPC_INTERNAL_ERROR) {
        _exit(5);
      }
    }
  }
  if (mode == "unknown-instance-flood") {
    for (;;) {
      int32_t graphics = 0;
      if (vesk::CallBySignature(
              channel, BrowserMethodSignature(vesk::kBrowserGraphics2DCreate),
              kUnknownInstance, 8u, size, 0,
              &graphics) == vesk::SRPC_INTERNAL_ERROR) {
        _exit(5);
      }
    }
  }
  Done(rpc, done);
}

const vesk::HandlerEntry kMethods[] = {
    {ModuleMethodSignature(vesk::kModuleRpcInitializeModule), InitializeModule},
    {ModuleMethodSignature(vesk::kModuleRpcShutdownModule), ShutdownModule},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidCreate), DidCreate},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidDestroy), Ignore},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidChangeView),
     DidChangeView},
    {nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  const char* chosen = argc > 1 ? argv[1] : getenv("VESK_HOSTILE_MODE");
  mode = chosen != nullptr ? chosen : "";
  if (mode == "exit-at-once") return 3;
  vesk::VeskSrpcModuleInit();
  connection = accept(kBoundSocket, nullptr, nullptr);
  if (connection < 0) return 1;
  return vesk::RunServerLoop(connection, kMethods, nullptr) ? 0 : 1;
}
