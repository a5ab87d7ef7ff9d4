// Where composited frames go. The compositor hands each flushed frame of a
// bound context to one FrameSink while it serves the flush; the flush's
// completion is queued after the sink has returned. The headless sink below
// and a web-server embed (which offers frames to its page's frame stream)
// implement it.
#ifndef HOST_GRAPHICS_FRAME_SINK_H_
#define HOST_GRAPHICS_FRAME_SINK_H_

#include <cstdint>
#include <memory>

#include "host/graphics/frame.h"

namespace vesk_host {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Called on the thread serving the module's calls (a headless run's main
  // thread, an embed's own thread) for every flushed frame of the
  // instance's bound context. |frame| is valid only during the call; a sink
  // that keeps pixels copies them.
  virtual void PresentFrame(int32_t instance, const Frame& frame) = 0;
};

// The sink of a run without a window: counts frames and, when asked to,
// keeps a copy of the latest one.
class HeadlessFrameSink : public FrameSink {
 public:
  explicit HeadlessFrameSink(bool keep_latest = true)
      : keep_latest_(keep_latest) {}

  void PresentFrame(int32_t instance, const Frame& frame) override;

  uint64_t frame_count() const { return frame_count_; }
  // The latest frame kept (empty before the first one, or when keeping is
  // off).
  const Frame& latest() const { return latest_; }
  int32_t latest_instance() const { return latest_instance_; }
  void set_keep_latest(bool keep) { keep_latest_ = keep; }

 private:
  bool keep_latest_;
  uint64_t frame_count_ = 0;
  int32_t latest_instance_ = 0;
  Frame latest_;
};

}  // namespace vesk_host

#endif  // HOST_GRAPHICS_FRAME_SINK_H_
