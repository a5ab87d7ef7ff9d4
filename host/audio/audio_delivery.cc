// Delivery of audio streams to the module.
#include "host/audio/audio_delivery.h"

#include <utility>

#include "srpc/module_signatures.h"

namespace vesk_host {

void AudioDelivery::Queue(std::weak_ptr<AudioStream> stream) {
  queue_.push_back(std::move(stream));
}

int AudioDelivery::DeliverPending(ModuleCalls* calls) {
  // Each call below ends an outermost call, which comes back here.
  if (delivering_) return 0;
  delivering_ = true;
  int accepted = 0;
  while (!queue_.empty()) {
    std::shared_ptr<AudioStream> stream = queue_.front().lock();
    queue_.pop_front();
    if (!stream || !stream->awaiting_delivery()) continue;
    if (calls->broken()) {
      stream->Delivered(false);
      continue;
    }
    // The module gets its own copies of both descriptors.
    vesk::VeskSrpcError result =
        calls->Call(ModuleSignature(vesk::kModuleRpcAudioStreamCreated),
                    stream->id(), stream->shm_desc(),
                    static_cast<int32_t>(stream->shm_size()),
                    stream->module_socket_desc());
    stream->Delivered(result == vesk::SRPC_OK);
    if (result == vesk::SRPC_OK) ++accepted;
  }
  delivering_ = false;
  return accepted;
}

}  // namespace vesk_host
