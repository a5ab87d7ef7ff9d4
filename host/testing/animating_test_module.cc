// A stand-in module for the host's tests of completion pacing: it animates
// on its own, as a page animation loop does. Every flush completion starts
// the next flush at once, so the host always has another completion queued.
//
// It serves discovery, initialisation, shutdown, the instance calls the host
// makes and Call with "init" (answers true) and "paint" (paints, flushes and
// answers 1.0 when the flush started, 0.0 when one was still pending). A
// view change makes a 2D context and an image of the view's size, binds the
// context (unless the instance was created with the attribute bind=no) and
// starts the first flush.
#include <stdint.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/objects/script_value.h"
#include "host/testing/raw_test_module.h"
#include "ppapi/c/pp_errors.h"
#include "srpc/browser_methods.h"
#include "srpc/module_signatures.h"
#include "srpc/srpc.h"

namespace {

using vesk::ArgVector;
using vesk::BrowserMethodSignature;
using vesk::ModuleMethodSignature;
using vesk::RpcRecord;
using vesk::SrpcClosure;
using vesk_host::raw_test_module::AnswerCall;
using vesk_host::raw_test_module::AnswerInstanceObject;
using vesk_host::raw_test_module::Done;
using vesk_host::raw_test_module::Ignore;
using vesk_host::raw_test_module::InitializeModule;
using vesk_host::raw_test_module::PutVar;
using vesk_host::raw_test_module::ShutdownModule;

bool bind_graphics = true;
int32_t graphics = 0;
int32_t image = 0;
int32_t next_callback_id = 1;

// Paints the image and flushes; true when the flush went out.
bool PaintAndFlush(vesk::SrpcChannel* channel) {
  if (graphics == 0 || image == 0) return false;
  char top_left[8] = {};
  vesk::CallBySignature(
      channel, BrowserMethodSignature(vesk::kBrowserGraphics2DPaintImageData),
      graphics, image, 8u, top_left, 0u, nullptr);
  int32_t result = 0;
  return vesk::CallBySignature(
             channel, BrowserMethodSignature(vesk::kBrowserGraphics2DFlush),
             graphics, next_callback_id++, &result) == vesk::SRPC_OK &&
         result == PP_OK_COMPLETIONPENDING;
}

void DidCreate(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  // Names and values are NUL-terminated strings laid end to end.
  std::string names(static_cast<const char*>(in[2]->data), in[2]->value.count);
  std::string values(static_cast<const char*>(in[3]->data), in[3]->value.count);
  size_t name_at = 0, value_at = 0;
  while (name_at < names.size() && value_at < values.size()) {
    std::string name = names.c_str() + name_at;
    std::string value = values.c_str() + value_at;
    if (name == "bind" && value == "no") bind_graphics = false;
    name_at += name.size() + 1;
    value_at += value.size() + 1;
  }
  out[0]->value.i = 1;
  Done(rpc, done);
}

void DidChangeView(RpcRecord* rpc, ArgVector in, ArgVector, SrpcClosure* done) {
  int32_t instance = in[0]->value.i;
  char size[8];
  std::memcpy(size, static_cast<const int32_t*>(in[1]->data) + 2, 8);
  vesk::SrpcChannel* channel = rpc->channel;
  vesk::CallBySignature(channel,
                        BrowserMethodSignature(vesk::kBrowserGraphics2DCreate),
                        instance, 8u, size, 1, &graphics);
  vesk::CallBySignature(channel,
                        BrowserMethodSignature(vesk::kBrowserImageDataCreate),
                        instance, 0, 8u, size, 1, &image);
  int32_t bound = 0;
  if (bind_graphics) {
    vesk::CallBySignature(
        channel, BrowserMethodSignature(vesk::kBrowserInstanceBindGraphics),
        instance, graphics, &bound);
  }
  PaintAndFlush(channel);
  Done(rpc, done);
}

void GetInstanceObject(RpcRecord* rpc, ArgVector, ArgVector out,
                       SrpcClosure* done) {
  AnswerInstanceObject(rpc, out, done, 1);
}

void Call(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  vesk_host::ScriptValue name;
  std::string error;
  vesk_host::DecodeScriptValue(static_cast<const char*>(in[1]->data),
                               in[1]->value.count, &name, &error);
  vesk_host::ScriptValue value;
  if (name.string_value == "init") {
    value = vesk_host::ScriptValue::Bool(true);
  } else if (name.string_value == "paint") {
    value =
        vesk_host::ScriptValue::Double(PaintAndFlush(rpc->channel) ? 1.0 : 0.0);
  }
  AnswerCall(rpc, out, done, value);
}

void RunCompletionCallback(RpcRecord* rpc, ArgVector, ArgVector,
                           SrpcClosure* done) {
  PaintAndFlush(rpc->channel);
  Done(rpc, done);
}

const vesk::HandlerEntry kMethods[] = {
    {ModuleMethodSignature(vesk::kModuleRpcInitializeModule), InitializeModule},
    {ModuleMethodSignature(vesk::kModuleRpcShutdownModule), ShutdownModule},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidCreate), DidCreate},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidDestroy), Ignore},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceDidChangeView),
     DidChangeView},
    {ModuleMethodSignature(vesk::kModuleRpcInstanceGetInstanceObject),
     GetInstanceObject},
    {ModuleMethodSignature(vesk::kModuleRpcCall), Call},
    {ModuleMethodSignature(vesk::kModuleRpcRunCompletionCallback),
     RunCompletionCallback},
    {nullptr, nullptr},
};

}  // namespace

int main() {
  vesk::VeskSrpcModuleInit();
  return vesk::AcceptAndServe(kMethods) ? 0 : 1;
}
