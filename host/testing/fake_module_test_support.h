// A fake module for tests of the browser services: a whole BrowserHost
// serving the browser methods on one end of a socketpair (on a thread of
// its own) and a client channel on the other end from which a test calls
// them as a module would. The services' tests get BrowserHost from this
// header: their own folder may not include host/browser/.
#ifndef HOST_TESTING_FAKE_MODULE_TEST_SUPPORT_H_
#define HOST_TESTING_FAKE_MODULE_TEST_SUPPORT_H_

#include <doctest/doctest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "host/browser/browser_host.h"
#include "host/base/geometry.h"
#include "ppapi/wire/little_endian.h"
#include "srpc/browser_methods.h"
#include "srpc/srpc.h"

namespace vesk_host {

// A host serving the browser methods on one end of a socketpair, and a
// client channel on the other end standing in for the module.
class FakeModule {
 public:
  explicit FakeModule(FrameSink* sink = nullptr,
                      const UrlAccess& url_access = UrlAccess())
      : host_(Options(sink, url_access)) {
    int pair[2];
    REQUIRE(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0);
    host_desc_ = pair[0];
    module_desc_ = pair[1];
    std::string error;
    REQUIRE(host_.AttachServerOnly(host_desc_, &error));
    instance_ = host_.state().CreateInstanceId();
    server_ = std::thread([this] { host_.Serve(); });
    REQUIRE(vesk::InitClientChannel(&channel_, module_desc_));
  }
  ~FakeModule() {
    vesk::DestroyChannel(&channel_);
    shutdown(module_desc_, SHUT_RDWR);
    server_.join();
    close(module_desc_);
    close(host_desc_);
  }

  vesk::SrpcChannel* channel() { return &channel_; }
  BrowserHost& host() { return host_; }
  int32_t instance() const { return instance_; }

  int32_t CreateGraphics(int32_t width, int32_t height) {
    char size[8];
    ppapi_wire::StoreLE32(size, static_cast<uint32_t>(width));
    ppapi_wire::StoreLE32(size + 4, static_cast<uint32_t>(height));
    int32_t resource = 0;
    vesk::PpbRpcClient::PPB_Graphics2D_Create(&channel_, instance_, 8, size, 0,
                                              &resource);
    return resource;
  }
  int32_t CreateImage(int32_t width, int32_t height, int32_t format = 0) {
    char size[8];
    ppapi_wire::StoreLE32(size, static_cast<uint32_t>(width));
    ppapi_wire::StoreLE32(size + 4, static_cast<uint32_t>(height));
    int32_t resource = 0;
    vesk::PpbRpcClient::PPB_ImageData_Create(&channel_, instance_, format, 8,
                                             size, 1, &resource);
    return resource;
  }

 private:
  static BrowserHostOptions Options(FrameSink* sink,
                                    const UrlAccess& url_access) {
    BrowserHostOptions options;
    options.url_access = url_access;
    options.frame_sink = sink;
    options.report_faults_on_stderr = false;
    options.deliver_completions_after_calls = false;
    return options;
  }

  BrowserHost host_;
  int host_desc_ = -1;
  int module_desc_ = -1;
  int32_t instance_ = 0;
  std::thread server_;
  vesk::SrpcChannel channel_ = {};
};

}  // namespace vesk_host

#endif  // HOST_TESTING_FAKE_MODULE_TEST_SUPPORT_H_
