// Queued 2D operations applied to a backing store at flush.
#include "host/graphics/graphics_2d.h"

#include <cstring>
#include <new>
#include <utility>

#include "host/base/limits.h"
#include "host/graphics/pixel_format.h"

namespace vesk_host {

namespace {

// An image pixel in the frame's word order (0xAARRGGBB).
inline uint32_t ToFrameWord(uint32_t word, int32_t format) {
  if (format == kImageFormatBgraPremul) return word;
  // RGBA in memory reads as 0xAABBGGRR: swap red and blue.
  return SwapRedBlue(word);
}

}  // namespace

std::unique_ptr<Graphics2D> Graphics2D::Create(Size size, bool is_always_opaque,
                                               MemoryBudget* budget,
                                               std::string* error) {
  if (size.width <= 0 || size.height <= 0 || size.width > kMaxImageDimension ||
      size.height > kMaxImageDimension) {
    *error = "context size " + std::to_string(size.width) + "x" +
             std::to_string(size.height) + " outside 1.." +
             std::to_string(kMaxImageDimension);
    return nullptr;
  }
  // The cast comes first so that the whole product is computed in 64 bits.
  uint64_t bytes = static_cast<uint64_t>(size.width) * size.height * 4;
  if (!budget->Take(bytes)) {
    *error = "context of " + std::to_string(bytes) +
             " bytes passes the module's memory limit";
    return nullptr;
  }
  std::unique_ptr<Graphics2D> context(new Graphics2D());
  context->budget_ = budget;
  // Kept so that every later Take and Return on the budget uses the same amount.
  context->store_bytes_ = bytes;
  context->is_always_opaque_ = is_always_opaque;
  context->store_.size = size;
  try {
    context->store_.pixels.assign(bytes / 4, 0u);
  } catch (const std::bad_alloc&) {
    // The destructor returns only the memory of an allocated store.
    budget->Return(bytes);
    *error = "out of memory for a context backing store";
    return nullptr;
  }
  // Set only once the pixels exist. Until then the destructor returns nothing to the budget, which
  // is why the failure path above does so itself.
  context->store_allocated_ = true;
  return context;
}

Graphics2D::~Graphics2D() { DropBackingStore(); }

void Graphics2D::DropBackingStore() {
  if (!store_allocated_) return;
  // Swapping with an empty vector releases the memory itself; clear() would keep the capacity
  // allocated. The size in store_ stays, so size() and the clipping of queued operations still
  // work while the store is dropped.
  std::vector<uint32_t>().swap(store_.pixels);
  store_allocated_ = false;
  if (budget_ != nullptr) budget_->Return(store_bytes_);
}

// Charges the budget before allocating and undoes the charge if allocation fails, so a failed call
// leaves both the store and the budget as they were and a later flush can try again.
bool Graphics2D::EnsureBackingStore() {
  if (store_allocated_) return true;
  if (!budget_->Take(store_bytes_)) return false;
  try {
    store_.pixels.assign(store_bytes_ / 4, 0u);
  } catch (const std::bad_alloc&) {
    budget_->Return(store_bytes_);
    return false;
  }
  store_allocated_ = true;
  return true;
}

bool Graphics2D::QueuePaint(std::shared_ptr<ImageBuffer> image, Point top_left,
                            const Rect* source) {
  if (pending_.size() >= kMaxPendingOperations) return false;
  Rect image_rect = RectOfSize(image->size());
  Rect src = source ? Intersect(*source, image_rect) : image_rect;
  // Clip the destination to the context and move the source with it.
  Rect dest =
      Intersect(Offset(src, top_left.x, top_left.y), RectOfSize(size()));
  // A paint that falls wholly outside the context succeeds without using a queue slot, though a
  // full queue has already refused it above.
  if (dest.IsEmpty()) return true;
  Op op;
  op.kind = OpKind::kPaint;
  op.image = std::move(image);
  // Maps the clipped destination back to image coordinates. For a 50x50 image at (-10, 80) in a
  // 100x100 context, the destination is cut to 40x20 at (0, 80), so the source becomes 40x20 at
  // (10, 0).
  op.source = Offset(dest, -static_cast<int64_t>(top_left.x),
                     -static_cast<int64_t>(top_left.y));
  op.top_left = top_left;
  pending_.push_back(std::move(op));
  return true;
}

bool Graphics2D::QueueScroll(const Rect* clip, Point amount) {
  if (pending_.size() >= kMaxPendingOperations) return false;
  Rect area = clip ? Intersect(*clip, RectOfSize(size())) : RectOfSize(size());
  if (area.IsEmpty() || (amount.x == 0 && amount.y == 0)) return true;
  Op op;
  op.kind = OpKind::kScroll;
  op.clip = area;
  op.top_left = amount;
  pending_.push_back(std::move(op));
  return true;
}

// Needs no check against kMaxPendingOperations, because the queue is emptied first and ends up
// holding one entry. A size mismatch returns before that and leaves the queue untouched.
bool Graphics2D::QueueReplace(std::shared_ptr<ImageBuffer> image) {
  Size image_size = image->size();
  if (image_size.width != size().width || image_size.height != size().height) {
    return false;
  }
  // A replacement hides everything queued before it.
  pending_.clear();
  Op op;
  op.kind = OpKind::kReplace;
  op.image = std::move(image);
  pending_.push_back(std::move(op));
  return true;
}

bool Graphics2D::ApplyPending() {
  if (!EnsureBackingStore()) {
    pending_.clear();
    return false;
  }
  for (const Op& op : pending_) {
    switch (op.kind) {
      case OpKind::kPaint:
        ApplyPaint(op);
        break;
      case OpKind::kScroll:
        ApplyScroll(op);
        break;
      case OpKind::kReplace:
        ApplyReplace(op);
        break;
    }
  }
  // Also releases the queue's references to the images.
  pending_.clear();
  return true;
}

// Does no bounds checks of its own: QueuePaint has already clipped op.source so that it lies
// inside the image and, once moved by top_left, inside the context.
void Graphics2D::ApplyPaint(const Op& op) {
  const ImageBuffer& image = *op.image;
  int32_t width = static_cast<int32_t>(op.source.width);
  int32_t src_x = static_cast<int32_t>(op.source.x);
  int32_t dest_x = static_cast<int32_t>(op.source.x + op.top_left.x);
  for (int64_t i = 0; i < op.source.height; ++i) {
    int32_t src_y = static_cast<int32_t>(op.source.y + i);
    int32_t dest_y = static_cast<int32_t>(op.source.y + op.top_left.y + i);
    const uint32_t* from = image.row(src_y) + src_x;
    uint32_t* to = store_.row(dest_y) + dest_x;
    if (image.format() == kImageFormatBgraPremul) {
      std::memcpy(to, from, static_cast<size_t>(width) * 4);
    } else {
      for (int32_t x = 0; x < width; ++x) {
        to[x] = ToFrameWord(from[x], image.format());
      }
    }
  }
}

// Pixels the scroll uncovers are not cleared; they keep their old values until something paints
// over them.
void Graphics2D::ApplyScroll(const Op& op) {
  // Pixels move inside the clip only: the source is the clip moved back by
  // the amount, cut to the clip.
  Rect dest = Intersect(Offset(op.clip, op.top_left.x, op.top_left.y), op.clip);
  if (dest.IsEmpty()) return;
  int32_t width = static_cast<int32_t>(dest.width);
  int64_t dx = op.top_left.x;
  int64_t dy = op.top_left.y;
  // Walk rows in the direction that never reads a row already written.
  bool downward = dy > 0;
  // With a clip of rows 0 to 9 and dy = 3, the destination is rows 3 to 9, copied as 9 from 6, 8
  // from 5 and so on. Going top down, row 6 would read row 3 after it had been overwritten.
  for (int64_t i = 0; i < dest.height; ++i) {
    int64_t row = downward ? dest.bottom() - 1 - i : dest.y + i;
    uint32_t* to = store_.row(static_cast<int32_t>(row)) + dest.x;
    const uint32_t* from =
        store_.row(static_cast<int32_t>(row - dy)) + (dest.x - dx);
    // In a purely horizontal scroll source and destination overlap within one row, which memmove
    // handles and memcpy does not.
    std::memmove(to, from, static_cast<size_t>(width) * 4);
  }
}

// QueueReplace accepted only an image of exactly the context's size, so the store's width and
// height serve for both sides.
void Graphics2D::ApplyReplace(const Op& op) {
  const ImageBuffer& image = *op.image;
  for (int32_t y = 0; y < store_.size.height; ++y) {
    const uint32_t* from = image.row(y);
    uint32_t* to = store_.row(y);
    if (image.format() == kImageFormatBgraPremul) {
      std::memcpy(to, from, static_cast<size_t>(store_.size.width) * 4);
    } else {
      for (int32_t x = 0; x < store_.size.width; ++x) {
        to[x] = ToFrameWord(from[x], image.format());
      }
    }
  }
}

}  // namespace vesk_host
