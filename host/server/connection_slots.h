// The web server's connection slots: at most so many connections at once
// in all, and at most so many from any one address, so that one client
// holding connections open (half-open requests, idle sockets) cannot take
// every slot from the others. A connection holds its slot (RAII) from its
// accept until it closes, through its upgrade to a page socket.
#ifndef HOST_SERVER_CONNECTION_SLOTS_H_
#define HOST_SERVER_CONNECTION_SLOTS_H_

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vesk_host {

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  // One connection's slot; freed when destroyed.
  class Slot {
   public:
    Slot(std::shared_ptr<ConnectionSlots> slots, std::string address);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    std::shared_ptr<ConnectionSlots> slots_;
    std::string address_;
  };

  static std::shared_ptr<ConnectionSlots> Create(size_t max_total,
                                                 size_t max_per_address);

  // A slot for a connection from |address|; null when every slot, or every
  // slot of that address, is taken.
  std::unique_ptr<Slot> Take(const std::string& address);
  size_t taken() const;

 private:
  ConnectionSlots(size_t max_total, size_t max_per_address);
  void Release(const std::string& address);

  const size_t max_total_;
  const size_t max_per_address_;
  mutable std::mutex mutex_;
  size_t total_ = 0;                          // guarded by mutex_
  std::map<std::string, size_t> by_address_;  // guarded by mutex_
};

}  // namespace vesk_host

#endif  // HOST_SERVER_CONNECTION_SLOTS_H_
