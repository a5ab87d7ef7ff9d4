// Opening and ending the upcall connection.
#include "src/shared/ppapi_proxy/upcall_connection.h"

#include <new>
#include <utility>

#include "srpc/srpc_service.h"

namespace ppapi_proxy {

// The descriptor is taken by value, so it belongs to this call from the start, even on the early
// returns.
std::unique_ptr<UpcallConnection> UpcallConnection::Open(
    vesk::ScopedDescriptor descriptor) {
  if (!descriptor.valid()) return nullptr;
  std::unique_ptr<UpcallConnection> connection(
      new (std::nothrow) UpcallConnection(std::move(descriptor)));
  // The nothrow form of new gives null when memory runs out, which makes this test necessary.
  if (connection == nullptr) return nullptr;
  if (!vesk::InitClientChannel(&connection->channel_,
                               connection->descriptor_.desc())) {
    // Deleting the connection here still runs DestroyChannel on channel_, which the constructor
    // had value-initialised.
    return nullptr;
  }
  return connection;
}

UpcallConnection::UpcallConnection(vesk::ScopedDescriptor descriptor)
    : descriptor_(std::move(descriptor)), channel_() {}

// This body runs before the members are destroyed, so descriptor_ is still open while the channel
// ends.
UpcallConnection::~UpcallConnection() { vesk::DestroyChannel(&channel_); }

}  // namespace ppapi_proxy
