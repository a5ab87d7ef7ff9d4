// The headless frame sink.
#include "host/graphics/frame_sink.h"

namespace vesk_host {

// Counting goes on even when no pixels are kept; copying them lets the frame outlive the call.
void HeadlessFrameSink::PresentFrame(int32_t instance, const Frame& frame) {
  ++frame_count_;
  latest_instance_ = instance;
  if (keep_latest_) {
    latest_.size = frame.size;
    latest_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  }
}

}  // namespace vesk_host
