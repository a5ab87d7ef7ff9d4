// A 2D context's compositor state: its backing store and the paints,
// scrolls and replacements queued since the last flush. As in a browser,
// queued operations touch the backing store only when the module flushes;
// a flush then hands the backing store on as the context's frame.
//
// A context that an instance stops showing gives its backing store back
// (DropBackingStore) and gets a fresh, transparent one when it is next
// flushed: the module keeps no count of its contexts, so the host never
// learns when one is gone, and without this every view resize would keep a
// full-size store alive until the module ends.
#ifndef HOST_GRAPHICS_GRAPHICS_2D_H_
#define HOST_GRAPHICS_GRAPHICS_2D_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/graphics/frame.h"
#include "host/base/geometry.h"
#include "host/graphics/image_buffer.h"
#include "host/base/memory_budget.h"

namespace vesk_host {

class Graphics2D {
 public:
  // A context of |size| (1..kMaxImageDimension each side) whose backing
  // store, transparent black at first, is counted against |budget|, which
  // must outlive the context. nullptr with |error| set on failure.
  static std::unique_ptr<Graphics2D> Create(Size size, bool is_always_opaque,
                                            MemoryBudget* budget,
                                            std::string* error);
  ~Graphics2D();
  Graphics2D(const Graphics2D&) = delete;
  Graphics2D& operator=(const Graphics2D&) = delete;

  Size size() const { return store_.size; }
  bool is_always_opaque() const { return is_always_opaque_; }
  // The instance the context was made for (0: none recorded).
  int32_t instance() const { return instance_; }
  void set_instance(int32_t instance) { instance_ = instance; }

  // Queues |image| to be copied with its (optional) |source| rectangle's
  // top-left corner at |top_left| + that corner. The source is clipped to
  // the image, the destination to the context. The queue keeps the image
  // alive until the flush that applies it. False (nothing queued) when
  // kMaxPendingOperations are queued already.
  bool QueuePaint(std::shared_ptr<ImageBuffer> image, Point top_left,
                  const Rect* source);
  // Queues a scroll of the pixels inside |clip| (whole context when null,
  // otherwise clipped to it) by |amount|. False as for QueuePaint.
  bool QueueScroll(const Rect* clip, Point amount);
  // Queues replacing the whole backing store with |image|; false (nothing
  // queued) unless the image has exactly the context's size.
  bool QueueReplace(std::shared_ptr<ImageBuffer> image);

  // Applies the queued operations in order and empties the queue. The
  // images' pixels are read now. False (the queue is dropped) when a
  // dropped backing store cannot be had again within the memory budget.
  bool ApplyPending();

  // Frees the backing store's pixels until the next ApplyPending.
  void DropBackingStore();
  bool has_backing_store() const { return store_allocated_; }

  size_t pending_count() const { return pending_.size(); }
  // The backing store; its pixels are empty while it is dropped.
  const Frame& frame() const { return store_; }

 private:
  enum class OpKind { kPaint, kScroll, kReplace };
  struct Op {
    OpKind kind;
    std::shared_ptr<ImageBuffer> image;
    Rect source;     // paint: clipped source in image coordinates
    Point top_left;  // paint: offset; scroll: amount
    Rect clip;       // scroll: clipped area
  };

  Graphics2D() = default;
  void ApplyPaint(const Op& op);
  void ApplyScroll(const Op& op);
  void ApplyReplace(const Op& op);

  bool EnsureBackingStore();

  Frame store_;
  bool store_allocated_ = false;
  bool is_always_opaque_ = false;
  int32_t instance_ = 0;
  std::vector<Op> pending_;
  MemoryBudget* budget_ = nullptr;
  uint64_t store_bytes_ = 0;
};

}  // namespace vesk_host

#endif  // HOST_GRAPHICS_GRAPHICS_2D_H_
