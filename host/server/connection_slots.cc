// Counting of connection slots in all and by address.
#include "host/server/connection_slots.h"

namespace vesk_host {

ConnectionSlots::Slot::Slot(std::shared_ptr<ConnectionSlots> slots,
                            std::string address)
    : slots_(std::move(slots)), address_(std::move(address)) {}

ConnectionSlots::Slot::~Slot() { slots_->Release(address_); }

std::shared_ptr<ConnectionSlots> ConnectionSlots::Create(
    size_t max_total, size_t max_per_address) {
  // make_shared cannot reach the private constructor.
  return std::shared_ptr<ConnectionSlots>(
      new ConnectionSlots(max_total, max_per_address));
}

ConnectionSlots::ConnectionSlots(size_t max_total, size_t max_per_address)
    : max_total_(max_total), max_per_address_(max_per_address) {}

std::unique_ptr<ConnectionSlots::Slot> ConnectionSlots::Take(
    const std::string& address) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] creates a zero count for a new address; the refusal path below removes it again
    // so that refused addresses do not pile up in the map.
    size_t& mine = by_address_[address];
    if (total_ >= max_total_ || mine >= max_per_address_) {
      if (mine == 0) by_address_.erase(address);
      return nullptr;
    }
    ++mine;
    ++total_;
  }
  // The slot shares ownership of the counter, so the counter outlives the slots it must take back.
  return std::unique_ptr<Slot>(new Slot(shared_from_this(), address));
}

size_t ConnectionSlots::taken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

void ConnectionSlots::Release(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = by_address_.find(address);
  if (found == by_address_.end()) return;
  // An address with two slots drops to 1 and keeps its entry; the last release reaches 0 and
  // removes it.
  if (--found->second == 0) by_address_.erase(found);
  --total_;
}

}  // namespace vesk_host
