// Bindings of contexts to instances and the flush path.
#include "host/graphics/compositor.h"

#include <utility>

namespace vesk_host {

// Bindings map instances to shared contexts, and one context may be bound under several instances.
// Bind therefore changes the map first and only then asks IsBound whether the previous context is
// still shown. Flush applies the queue once and presents the same frame under each matching
// instance.
void Compositor::Bind(int32_t instance, std::shared_ptr<Graphics2D> graphics) {
  std::shared_ptr<Graphics2D> previous = bound(instance);
  if (graphics) {
    bindings_[instance] = std::move(graphics);
  } else {
    bindings_.erase(instance);
  }
  // Binding the same context again finds it still in the map, so its pixels stay.
  if (previous && !IsBound(previous.get())) previous->DropBackingStore();
}

bool Compositor::IsBound(const Graphics2D* graphics) const {
  for (const auto& binding : bindings_) {
    if (binding.second.get() == graphics) return true;
  }
  return false;
}

std::shared_ptr<Graphics2D> Compositor::bound(int32_t instance) const {
  auto it = bindings_.find(instance);
  return it == bindings_.end() ? nullptr : it->second;
}

bool Compositor::Flush(Graphics2D* graphics) {
  if (!graphics->ApplyPending()) return false;
  bool presented = false;
  for (const auto& binding : bindings_) {
    if (binding.second.get() != graphics) continue;
    if (sink_ != nullptr) sink_->PresentFrame(binding.first, graphics->frame());
    ++frames_presented_;
    presented = true;
  }
  return presented;
}

}  // namespace vesk_host
