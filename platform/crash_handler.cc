// The fatal-signal handler: the stack's raw addresses on standard error,
// then the signal's default action.
#include "platform/crash_handler.h"

#include <errno.h>
#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// The top of the main thread's stack as the C library found it at start
// (exported by the dynamic loader).
extern "C" void* __libc_stack_end;

namespace vesk {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS,  SIGILL,
                                 SIGFPE,  SIGABRT, SIGTRAP};

// Big enough for the handler's line buffer and the calls it makes; static,
// so that no allocation is needed and a thread that overflowed its own
// stack still reports.
constexpr size_t kAlternateStackBytes = 64 * 1024;
alignas(16) char alternate_stack[kAlternateStackBytes];

uintptr_t load_bias = 0;
CodeRange executable_code = {0, 0};

// The upper bound of the stack walk on this thread; 0 where it is unknown
// (a thread the runtime did not start), which reports the interrupted
// instruction alone. Initial-exec TLS in the executable: reading it takes
// no call and no lock.
thread_local uintptr_t thread_stack_top = 0;

// Set while the handler walks the stack. The walk trusts the interrupted
// stack pointer as its lower bound, and a wrecked one (an overflow by a
// large frame, or code that moved it anywhere) can make it read unmapped
// memory; that fault comes back into the handler (installed with
// SA_NODEFER), which then leaves the walk through this and reports the
// interrupted instruction alone.
thread_local sigjmp_buf* walk_escape = nullptr;

bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

int FirstObjectBias(struct dl_phdr_info* info, size_t, void* data) {
  *static_cast<uintptr_t*>(data) = static_cast<uintptr_t>(info->dlpi_addr);
  return 1;  // the first object is the executable
}

int FirstObjectCode(struct dl_phdr_info* info, size_t, void* data) {
  CodeRange* code = static_cast<CodeRange*>(data);
  for (size_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0) {
      code->begin = static_cast<uintptr_t>(info->dlpi_addr + header.p_vaddr);
      code->end = code->begin + static_cast<uintptr_t>(header.p_memsz);
      break;
    }
  }
  return 1;
}

// Opcodes of the calls a return address can follow: call rel32 (5 bytes)
// and call through a memory operand addressed rel32 off the instruction
// (ff 15, 6 bytes: the global offset table, -fno-plt).
constexpr unsigned char kCallRelative = 0xe8;
constexpr unsigned char kCallIndirect = 0xff;
constexpr unsigned char kCallIndirectModRm = 0x15;
constexpr uintptr_t kLeafReach = 64 * 1024;

bool InCode(CodeRange code, uintptr_t begin, uintptr_t length) {
  return begin >= code.begin && begin <= code.end && code.end - begin >= length;
}

// Whether |word| is the return address of a call to |pc|'s function.
bool ReturnsFromCallTo(uintptr_t pc, uintptr_t word, CodeRange code) {
  const bool pc_in_code = pc >= code.begin && pc < code.end;
  if (word >= 5 && InCode(code, word - 5, 5)) {
    const unsigned char* call =
        reinterpret_cast<const unsigned char*>(word - 5);
    if (call[0] == kCallRelative) {
      int32_t offset;
      memcpy(&offset, call + 1, sizeof(offset));
      const uintptr_t target =
          word + static_cast<uintptr_t>(static_cast<intptr_t>(offset));
      if (!pc_in_code) return true;
      return target <= pc && pc - target < kLeafReach;
    }
  }
  if (!pc_in_code && word >= 6 && InCode(code, word - 6, 6)) {
    const unsigned char* call =
        reinterpret_cast<const unsigned char*>(word - 6);
    return call[0] == kCallIndirect && call[1] == kCallIndirectModRm;
  }
  return false;
}

// Appends |text| at |*at|; false when it would pass |end|.
bool Append(const char* text, char** at, char* end) {
  const size_t length = strlen(text);
  if (static_cast<size_t>(end - *at) < length) return false;
  memcpy(*at, text, length);
  *at += length;
  return true;
}

bool AppendNumber(uintptr_t value, unsigned base, char** at, char* end) {
  char digits[2 * sizeof(uintptr_t) + 1];
  size_t count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  if (static_cast<size_t>(end - *at) < count) return false;
  while (count > 0) *(*at)++ = digits[--count];
  return true;
}

void InterruptedRegisters(const void* context_pointer, uintptr_t* pc,
                          uintptr_t* frame_pointer, uintptr_t* stack_pointer) {
  const ucontext_t* context = static_cast<const ucontext_t*>(context_pointer);
#if defined(__x86_64__)
  *pc = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
  *frame_pointer = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RBP]);
  *stack_pointer = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
  *pc = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_EIP]);
  *frame_pointer = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_EBP]);
  *stack_pointer = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_ESP]);
#else
#error "the crash handler knows x86-64 and i386 only"
#endif
}

void CrashSignalHandler(int signal_number, siginfo_t* info, void* context) {
  if (walk_escape != nullptr) siglongjmp(*walk_escape, 1);
  const int saved_errno = errno;
  uintptr_t pc = 0, frame_pointer = 0, stack_pointer = 0;
  InterruptedRegisters(context, &pc, &frame_pointer, &stack_pointer);
  uintptr_t addresses[kMaxCrashAddresses];
  volatile size_t count = 1;
  addresses[0] = pc;
  sigjmp_buf escape;
  if (thread_stack_top != 0 && sigsetjmp(escape, 0) == 0) {
    walk_escape = &escape;
    count = WalkStack(pc, frame_pointer, stack_pointer, thread_stack_top,
                      executable_code, addresses, kMaxCrashAddresses);
  }
  walk_escape = nullptr;
  char line[kMaxCrashLineBytes];
  const size_t length = FormatCrashLine(signal_number, load_bias, addresses,
                                        count, line, sizeof(line));
  if (length > 0) {
    ssize_t wrote;
    do {
      wrote = write(STDERR_FILENO, line, length);
    } while (wrote < 0 && errno == EINTR);
  }

  struct sigaction fallback;
  memset(&fallback, 0, sizeof(fallback));
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // A faulting instruction faults again once the handler returns, now
  // under the default action, with the kernel's own report of the fault.
  // A breakpoint does not repeat, and a sent signal does not come again:
  // those are sent once more to this thread, which the default action
  // then ends (the handler does not block its own signal: SA_NODEFER).
  const bool refaults =
      info->si_code > 0 && signal_number != SIGTRAP && signal_number != SIGABRT;
  if (!refaults &&
      syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal_number) != 0) {
    _exit(128 + signal_number);  // the nearest a refused signal allows
  }
  errno = saved_errno;
}

}  // namespace

size_t WalkStack(uintptr_t pc, uintptr_t frame_pointer, uintptr_t low,
                 uintptr_t high, CodeRange code, uintptr_t* out, size_t max) {
  if (max == 0) return 0;
  size_t count = 0;
  out[count++] = pc;
  constexpr uintptr_t kWord = sizeof(uintptr_t);
  if (count < max && high >= kWord && low <= high - kWord && low % kWord == 0) {
    const uintptr_t top_word = *reinterpret_cast<const uintptr_t*>(low);
    if (ReturnsFromCallTo(pc, top_word, code)) out[count++] = top_word;
  }
  // A frame is two words: the caller's frame pointer, then the return
  // address. Each caller's frame lies above its callee's.
  while (count < max && high >= 2 * kWord && frame_pointer >= low &&
         frame_pointer <= high - 2 * kWord && frame_pointer % kWord == 0) {
    const uintptr_t* frame = reinterpret_cast<const uintptr_t*>(frame_pointer);
    const uintptr_t next = frame[0];
    const uintptr_t return_address = frame[1];
    if (return_address == 0) break;
    out[count++] = return_address;
    if (next <= frame_pointer) break;
    frame_pointer = next;
  }
  return count;
}

size_t FormatCrashLine(int signal_number, uintptr_t base,
                       const uintptr_t* addresses, size_t count, char* out,
                       size_t room) {
  char* at = out;
  char* const end = out + room;
  if (count > kMaxCrashAddresses) count = kMaxCrashAddresses;
  bool fits =
      Append(kCrashLinePrefix, &at, end) && Append("signal ", &at, end) &&
      AppendNumber(static_cast<uintptr_t>(signal_number), 10, &at, end) &&
      Append(" base 0x", &at, end) && AppendNumber(base, 16, &at, end) &&
      Append(" pc", &at, end);
  for (size_t i = 0; fits && i < count; ++i) {
    fits = Append(" 0x", &at, end) && AppendNumber(addresses[i], 16, &at, end);
  }
  fits = fits && Append("\n", &at, end);
  return fits ? static_cast<size_t>(at - out) : 0;
}

uintptr_t ExecutableLoadBias() {
  uintptr_t bias = 0;
  dl_iterate_phdr(FirstObjectBias, &bias);
  return bias;
}

CodeRange ExecutableCode() {
  CodeRange code = {0, 0};
  dl_iterate_phdr(FirstObjectCode, &code);
  return code;
}

void MarkThreadStackTop(const void* top) {
  thread_stack_top = reinterpret_cast<uintptr_t>(top);
  // The alternate stack is the thread's own (the kernel gives a new thread
  // none): without one, a thread that overflowed its stack could not run
  // the handler at all. It lives and ends with the thread's storage.
  // A sanitizer's runtime keeps alternate stacks of its own (and frees
  // whatever is in place when the thread ends); there is no handler then.
  if (SanitizerBuild()) return;
  alignas(16) static thread_local char thread_alternate_stack[32 * 1024];
  stack_t alternate;
  memset(&alternate, 0, sizeof(alternate));
  alternate.ss_sp = thread_alternate_stack;
  alternate.ss_size = sizeof(thread_alternate_stack);
  sigaltstack(&alternate, nullptr);
}

bool InstallCrashHandler() {
  if (SanitizerBuild()) return false;
  load_bias = ExecutableLoadBias();
  executable_code = ExecutableCode();
  thread_stack_top = reinterpret_cast<uintptr_t>(__libc_stack_end);
  stack_t alternate;
  memset(&alternate, 0, sizeof(alternate));
  alternate.ss_sp = alternate_stack;
  alternate.ss_size = sizeof(alternate_stack);
  const bool on_own_stack = sigaltstack(&alternate, nullptr) == 0;
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = CrashSignalHandler;
  // SA_NODEFER: a fault in the walk must reach the handler again (see
  // walk_escape) rather than kill the process by another signal.
  action.sa_flags = SA_SIGINFO | SA_NODEFER | (on_own_stack ? SA_ONSTACK : 0);
  sigemptyset(&action.sa_mask);
  bool installed = false;
  for (int signal_number : kCrashSignals) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0) continue;
    const bool has_handler =
        (current.sa_flags & SA_SIGINFO) != 0 ||
        (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (has_handler) continue;
    if (sigaction(signal_number, &action, nullptr) == 0) installed = true;
  }
  return installed;
}

}  // namespace vesk
