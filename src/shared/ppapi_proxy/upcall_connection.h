// The module's second client connection to the browser (the upcall
// channel): the channel and the descriptor it runs on, owned together so
// that both go away on every path that ends the connection.
#ifndef SRC_SHARED_PPAPI_PROXY_UPCALL_CONNECTION_H_
#define SRC_SHARED_PPAPI_PROXY_UPCALL_CONNECTION_H_

#include <cstdint>
#include <memory>

#include "platform/scoped_descriptor.h"
#include "srpc/srpc_channel.h"

namespace ppapi_proxy {

class UpcallConnection {
 public:
  // Takes |descriptor| and learns the browser's methods on it. Null when no
  // channel can be made; the descriptor is closed then.
  static std::unique_ptr<UpcallConnection> Open(
      vesk::ScopedDescriptor descriptor);

  UpcallConnection(const UpcallConnection&) = delete;
  UpcallConnection& operator=(const UpcallConnection&) = delete;
  // Ends the channel, then closes the descriptor.
  ~UpcallConnection();

  vesk::SrpcChannel* channel() { return &channel_; }
  int32_t descriptor() const { return descriptor_.desc(); }

 private:
  explicit UpcallConnection(vesk::ScopedDescriptor descriptor);

  vesk::ScopedDescriptor descriptor_;
  vesk::SrpcChannel channel_;
};

}  // namespace ppapi_proxy

#endif  // SRC_SHARED_PPAPI_PROXY_UPCALL_CONNECTION_H_
