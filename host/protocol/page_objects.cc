// The object tables of one embed.
#include "host/protocol/page_objects.h"

namespace vesk_host {

void PageObjects::Reset(int64_t module_pid) {
  module_pid_ = module_pid;
  module_objects_.clear();
  page_objects_.clear();
}

bool PageObjects::AdmitModuleObject(uint64_t id) {
  // Known ids pass before the size test, so a full table still accepts repeats.
  if (module_objects_.count(id) != 0) return true;
  if (module_objects_.size() >= kMaxModuleObjects) return false;
  module_objects_.insert(id);
  return true;
}

bool PageObjects::AdmitPageObject(uint64_t id) {
  // KnowsPageObject is true for the window, so id 1 does not use up an entry.
  if (KnowsPageObject(id)) return true;
  if (page_objects_.size() >= kMaxPageObjects) return false;
  page_objects_.insert(id);
  return true;
}

}  // namespace vesk_host
