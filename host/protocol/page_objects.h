// The script objects one embed's page and module have handed each other,
// so that each side can name only those. Module objects are the ids of
// ObjectRefs that carry the module's pid and came from the module; page
// objects are ids the page chose (1 is its window, always known) and that
// came from the page in a value. Both tables are bounded: a side that keeps
// handing out new objects gets an error instead of growing host memory.
// Used on the embed's thread only.
#ifndef HOST_PROTOCOL_PAGE_OBJECTS_H_
#define HOST_PROTOCOL_PAGE_OBJECTS_H_

#include <cstddef>
#include <cstdint>
#include <set>

namespace vesk_host {

class PageObjects {
 public:
  static constexpr size_t kMaxModuleObjects = 4096;
  static constexpr size_t kMaxPageObjects = 4096;
  static constexpr uint64_t kWindowId = 1;

  explicit PageObjects(int64_t host_pid) : host_pid_(host_pid) {}

  // A new module runs (pid |module_pid|): what the old one and the page
  // handed each other is forgotten.
  void Reset(int64_t module_pid);

  int64_t host_pid() const { return host_pid_; }
  int64_t module_pid() const { return module_pid_; }

  bool KnowsModuleObject(uint64_t id) const {
    return module_objects_.count(id) != 0;
  }
  // Records a module object handed to the page; false when the table is
  // full.
  bool AdmitModuleObject(uint64_t id);

  bool KnowsPageObject(uint64_t id) const {
    return id == kWindowId || page_objects_.count(id) != 0;
  }
  // Records a page object handed to the module; false when the table is
  // full.
  bool AdmitPageObject(uint64_t id);
  // The module let go of a page object (the window stays).
  void ForgetPageObject(uint64_t id) { page_objects_.erase(id); }

 private:
  int64_t host_pid_;
  int64_t module_pid_ = 0;
  std::set<uint64_t> module_objects_;
  std::set<uint64_t> page_objects_;
};

}  // namespace vesk_host

#endif  // HOST_PROTOCOL_PAGE_OBJECTS_H_
