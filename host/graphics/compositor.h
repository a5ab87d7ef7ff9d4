// Which 2D context each instance shows, and the flush path: a flush applies
// the context's queued operations to its backing store and, when the context
// is bound to an instance, hands the frame to the frame sink. The flush's
// completion is the caller's business (BrowserHost queues it). Used on the
// host's main thread only.
#ifndef HOST_GRAPHICS_COMPOSITOR_H_
#define HOST_GRAPHICS_COMPOSITOR_H_

#include <cstdint>
#include <map>
#include <memory>

#include "host/graphics/frame_sink.h"
#include "host/graphics/graphics_2d.h"

namespace vesk_host {

class Compositor {
 public:
  // |sink| (not owned, may be null: frames are then dropped) must outlive
  // the compositor.
  explicit Compositor(FrameSink* sink) : sink_(sink) {}
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Shows |graphics| in |instance| from its next flush on; null unbinds.
  // The binding keeps the context alive. A context no instance shows any
  // more drops its backing store.
  void Bind(int32_t instance, std::shared_ptr<Graphics2D> graphics);
  // Drops the binding of |instance| (the instance is gone).
  void Unbind(int32_t instance) { Bind(instance, nullptr); }
  std::shared_ptr<Graphics2D> bound(int32_t instance) const;

  // Applies |graphics|' queued operations and presents its frame to every
  // instance it is bound to. Returns true when a frame was presented.
  // False also when the backing store could not be had again.
  bool Flush(Graphics2D* graphics);

  uint64_t frames_presented() const { return frames_presented_; }
  void set_sink(FrameSink* sink) { sink_ = sink; }

 private:
  bool IsBound(const Graphics2D* graphics) const;

  FrameSink* sink_;
  std::map<int32_t, std::shared_ptr<Graphics2D>> bindings_;
  uint64_t frames_presented_ = 0;
};

}  // namespace vesk_host

#endif  // HOST_GRAPHICS_COMPOSITOR_H_
