// Bounded recording and rate-limited printing of module faults.
#include "host/base/fault_log.h"

#include <ctype.h>

#include <chrono>

#include "host/base/text_escape.h"

namespace vesk_host {

// Turns a stream of module faults into a bounded log. Report reduces each fault to its kind, and
// that kind's count decides whether the fault is printed in full or added to the held-back
// counters. PrintHeldBack turns those counters into one line and clears them. No timer runs, so
// the last faults held back stay unprinted until another one is held back after the window or
// Finish is called.
int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string GroupedCount(uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Tests how many digits are left: 438120 gets its comma at i = 3, and i != 0 prevents one in
    // front, where 6 are left.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string FaultKind(const std::string& fault) {
  std::string kind;
  size_t i = 0;
  while (i < fault.size()) {
    // A number starts a word; digits inside a name ("Graphics2D") stay.
    bool word_start =
        i == 0 || !isalnum(static_cast<unsigned char>(fault[i - 1]));
    // The "2" of a separate "2D" starts a word too, so "not a 2D context" becomes "not a #D
    // context".
    if (word_start && isdigit(static_cast<unsigned char>(fault[i]))) {
      while (i < fault.size() &&
             isdigit(static_cast<unsigned char>(fault[i]))) {
        ++i;
      }
      kind += '#';
      continue;
    }
    kind += fault[i++];
  }
  return kind;
}

FaultLog::FaultLog(FILE* out, std::function<int64_t()> now_ms)
    : out_(out), now_ms_(now_ms ? std::move(now_ms) : SteadyMilliseconds) {}

void FaultLog::Report(const std::string& fault) {
  ++total_;
  if (recorded_.size() < kMaxRecordedFaults) recorded_.push_back(fault);
  std::string kind = FaultKind(fault);
  auto found = seen_per_kind_.find(kind);
  if (found == seen_per_kind_.end()) {
    // The shared kind gets an entry of its own, so the map stops at 65 entries and at most 195
    // faults are printed in full.
    if (seen_per_kind_.size() >= kMaxFaultKinds) kind = "faults of other kinds";
    found = seen_per_kind_.emplace(kind, 0).first;
  }
  if (++found->second <= kFaultsPrintedPerKind) {
    if (out_ != nullptr) {
      // Escaping also turns a NUL inside the text into visible characters, so %s does not stop
      // there.
      fprintf(out_, "vesk-host: module fault: %s\n",
              EscapeForTerminal(fault).c_str());
    }
    return;
  }
  // Must run before held_back_kind_ is overwritten. The zero test keeps the kind named in an
  // earlier summary from counting as a mix.
  if (held_back_ != 0 && kind != held_back_kind_) held_back_mixed_ = true;
  held_back_kind_ = kind;
  ++held_back_;
  ++held_back_total_;
  // The first fault held back opens a one-second window; the summary of
  // what a window held back is printed with the first fault after it.
  int64_t now = now_ms_();
  if (!window_open_) {
    window_open_ = true;
    window_start_ms_ = now;
  } else if (now - window_start_ms_ >= kSummaryIntervalMs) {
    PrintHeldBack();
    window_start_ms_ = now;
  }
}

void FaultLog::PrintHeldBack() {
  if (held_back_ == 0) return;
  if (out_ != nullptr) {
    std::string what =
        held_back_mixed_
            ? "faults of several kinds, the last: " + held_back_kind_
            : held_back_kind_;
    fprintf(out_, "vesk-host: module fault: ... %s more: %s\n",
            GroupedCount(held_back_).c_str(), EscapeForTerminal(what).c_str());
  }
  held_back_ = 0;
  held_back_mixed_ = false;
}

void FaultLog::Finish() {
  PrintHeldBack();
  if (held_back_total_ != 0 && out_ != nullptr) {
    fprintf(out_, "vesk-host: %s module faults in all\n",
            GroupedCount(total_).c_str());
  }
  held_back_total_ = 0;
  window_open_ = false;
}

}  // namespace vesk_host
