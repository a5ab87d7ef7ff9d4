// Landlock rulesets through the raw system calls (the C library has no
// wrappers, and the installed kernel headers may predate the newer rights).
#include "host/module/sandbox_landlock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesk_host {

namespace {

// The three call numbers are the same on the architectures Linux supports, since these calls were
// added after the numbering was unified.
constexpr long kCreateRuleset = 444;
constexpr long kAddRule = 445;
constexpr long kRestrictSelf = 446;
constexpr uint32_t kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

// File system rights, by the ABI that introduced them.
constexpr uint64_t kExecute = 1ull << 0;
constexpr uint64_t kWriteFile = 1ull << 1;
constexpr uint64_t kReadFile = 1ull << 2;
constexpr uint64_t kReadDir = 1ull << 3;
constexpr uint64_t kRemoveDir = 1ull << 4;
constexpr uint64_t kRemoveFile = 1ull << 5;
constexpr uint64_t kMakeDir = 1ull << 7;
constexpr uint64_t kMakeReg = 1ull << 8;
// Bits 0 to 12, that is 0x1fff. The named rights above are the ones some rule grants. The unnamed
// ones, such as making symbolic links, sockets or device nodes, are handled too and therefore
// denied everywhere.
constexpr uint64_t kAbi1Rights = (1ull << 13) - 1;  // execute .. make_sym
constexpr uint64_t kRefer = 1ull << 13;             // ABI 2
constexpr uint64_t kTruncate = 1ull << 14;          // ABI 3
constexpr uint64_t kIoctlDev = 1ull << 15;          // ABI 5
// Rights that a rule on a file (not a directory) may carry.
constexpr uint64_t kFileRights =
    kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
// Network rights (ABI 4).
constexpr uint64_t kBindTcp = 1ull << 0;
constexpr uint64_t kConnectTcp = 1ull << 1;
// Scopes (ABI 6).
constexpr uint64_t kScopeAbstractUnixSocket = 1ull << 0;
constexpr uint64_t kScopeSignal = 1ull << 1;

// Field order is the kernel's. ApplyLandlock passes a shorter size to older ABIs, so a new field
// may only go at the end.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

// Packed to 12 bytes, as the kernel declares it.
struct __attribute__((packed)) PathBeneathAttr {
  uint64_t allowed_access;
  int32_t parent_fd;
};

// A right left out here is not restricted at all, while one included is denied wherever no rule
// grants it. The kernel refuses rights it does not know, hence the steps: ABI 4 gives the same set
// as ABI 3, bits 0 to 14.
uint64_t HandledFs(int abi) {
  uint64_t rights = kAbi1Rights;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

}  // namespace

int LandlockAbiVersion() {
  // With this flag the call creates no ruleset and returns the version; a failure (-1) becomes 0.
  long version = syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion);
  return version > 0 ? static_cast<int>(version) : 0;
}

LandlockRules::LandlockRules(int abi) : abi_(abi) {}

// The mask matters because the kernel refuses a rule with rights its ruleset does not handle. On
// ABI 2, for example, kTruncate drops out of a work tree's rights.
void LandlockRules::Add(const std::string& path, uint64_t access) {
  paths_.push_back(path);
  access_.push_back(access & HandledFs(abi_));
}

void LandlockRules::AddLoadFile(const std::string& path) {
  Add(path, kReadFile | kExecute);
}

void LandlockRules::AddReadFile(const std::string& path) {
  Add(path, kReadFile);
}

// Without kTruncate, emptying the file is denied from ABI 3 on.
void LandlockRules::AddWriteFile(const std::string& path) {
  Add(path, kWriteFile);
}

void LandlockRules::AddReadTree(const std::string& path) {
  Add(path, kReadFile | kReadDir);
}

// Grants no execute and no kRefer, so a file made here cannot be executed, nor renamed or linked
// into another directory.
void LandlockRules::AddWorkTree(const std::string& path) {
  Add(path, kReadFile | kWriteFile | kReadDir | kRemoveDir | kRemoveFile |
                kMakeDir | kMakeReg | kTruncate);
}

// Rebuilds the pointers on each call, because adding a path can move the strings they point into.
const LandlockChildPlan& LandlockRules::plan() {
  rules_.clear();
  for (size_t i = 0; i < paths_.size(); ++i) {
    rules_.push_back({paths_[i].c_str(), access_[i]});
  }
  plan_.abi = abi_;
  plan_.handled_fs = abi_ > 0 ? HandledFs(abi_) : 0;
  // Handled with no rule to allow a port, so every TCP bind and connect is refused.
  plan_.handled_net = abi_ >= 4 ? (kBindTcp | kConnectTcp) : 0;
  plan_.scoped = abi_ >= 6 ? (kScopeAbstractUnixSocket | kScopeSignal) : 0;
  plan_.rules = rules_.data();
  plan_.rule_count = rules_.size();
  return plan_;
}

int ApplyLandlock(const LandlockChildPlan& plan) {
  if (plan.abi <= 0) return 0;
  RulesetAttr attr = {plan.handled_fs, plan.handled_net, plan.scoped};
  // Covers only the fields the ABI knows: 8 bytes up to ABI 3, 16 for ABI 4 and 5, 24 from ABI 6.
  const size_t size = plan.abi >= 6   ? sizeof(RulesetAttr)
                      : plan.abi >= 4 ? 2 * sizeof(uint64_t)
                                      : sizeof(uint64_t);
  int ruleset = static_cast<int>(syscall(kCreateRuleset, &attr, size, 0u));
  if (ruleset < 0) return errno;
  int error = 0;
  for (size_t i = 0; i < plan.rule_count && error == 0; ++i) {
    // O_PATH is enough to name the file in a rule and needs no read permission on it.
    int target = open(plan.rules[i].path, O_PATH | O_CLOEXEC);
    if (target < 0) {
      error = errno;
      break;
    }
    PathBeneathAttr rule;
    rule.allowed_access = plan.rules[i].access;
    rule.parent_fd = target;
    if (syscall(kAddRule, ruleset, kRulePathBeneath, &rule, 0u) != 0) {
      // A file may only carry file rights: retry with those.
      rule.allowed_access &= kFileRights;
      if (errno != EINVAL ||
          syscall(kAddRule, ruleset, kRulePathBeneath, &rule, 0u) != 0) {
        error = errno;
      }
    }
    close(target);
  }
  // Restricts only when every rule was added; after an error the process stays unrestricted and
  // the caller gets the errno.
  if (error == 0 && syscall(kRestrictSelf, ruleset, 0u) != 0) error = errno;
  close(ruleset);
  return error;
}

}  // namespace vesk_host
