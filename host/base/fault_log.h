// The record of what a module did wrong, and its report on standard error
// that a module cannot flood: the first few faults of each kind are printed
// in full, later ones only counted, with at most one summary line a second
// and a total when the log is finished. A kind is the fault's text with its
// numbers left out ("Graphics2D_Create: unknown instance #").
#ifndef HOST_BASE_FAULT_LOG_H_
#define HOST_BASE_FAULT_LOG_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vesk_host {

// The monotonic clock bounded logs use by default, in milliseconds.
int64_t SteadyMilliseconds();

// How often a bounded log may print a summary of what it held back.
constexpr int64_t kSummaryIntervalMs = 1000;

// Faults of one kind printed in full before they are only counted.
constexpr uint64_t kFaultsPrintedPerKind = 3;
// Faults whose text is kept for faults(); later ones are only counted.
constexpr size_t kMaxRecordedFaults = 100;
// Kinds told apart; faults of further kinds count under one "other" kind.
constexpr size_t kMaxFaultKinds = 64;

// "438,120": |count| with thousands separated by commas.
std::string GroupedCount(uint64_t count);

// "Graphics2D_Create: unknown instance #": |fault| with each number (a run
// of digits that starts a word) replaced by '#'.
std::string FaultKind(const std::string& fault);

class FaultLog {
 public:
  // Prints on |out| (null: prints nothing). |now_ms| is a monotonic clock
  // in milliseconds (the steady clock when empty), replaceable in tests.
  explicit FaultLog(FILE* out, std::function<int64_t()> now_ms = {});
  FaultLog(const FaultLog&) = delete;
  FaultLog& operator=(const FaultLog&) = delete;

  void Report(const std::string& fault);
  // Prints what is still only counted and, when anything was held back,
  // the total. Later reports start counting afresh.
  void Finish();

  // The first kMaxRecordedFaults faults, as reported.
  const std::vector<std::string>& recorded() const { return recorded_; }
  uint64_t total() const { return total_; }

 private:
  void PrintHeldBack();

  FILE* out_;
  std::function<int64_t()> now_ms_;
  std::map<std::string, uint64_t> seen_per_kind_;
  std::vector<std::string> recorded_;
  uint64_t total_ = 0;
  uint64_t held_back_ = 0;  // counted since the last summary line
  uint64_t held_back_total_ = 0;
  std::string held_back_kind_;    // the kind of the last one held back
  bool held_back_mixed_ = false;  // more than one kind since the last line
  int64_t window_start_ms_ = 0;
  bool window_open_ = false;
};

}  // namespace vesk_host

#endif  // HOST_BASE_FAULT_LOG_H_
