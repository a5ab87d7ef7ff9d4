// The frame pacer's acknowledgements and module changes.
#include "host/graphics/frame_pacer.h"

namespace vesk_host {

void FramePacer::FrameTaken(uint32_t seq) {
  if (seq <= presented_ && seq > taken_) taken_ = seq;
}

void FramePacer::NewModule() {
  taken_ = presented_;
  in_flight_.clear();
}

}  // namespace vesk_host
