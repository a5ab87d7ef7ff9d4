// The module's report of its own death by a fatal signal: a handler for
// SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP that writes one line
// naming the signal and the stack's raw addresses to standard error, then
// lets the signal end the process with its default action, so that whoever
// waits for the process still sees it killed by that signal. The host reads
// the line and turns the addresses into function names.
//
// The line, written with one write() (so it is never split or mixed with
// another thread's output), at most kMaxCrashLineBytes bytes:
//
//   vesk-crash: signal N base 0xB pc 0xP 0xR1 0xR2 ...\n
//
//   N   the signal number, decimal
//   B   the executable's load bias: what its own virtual addresses are moved
//       by at run time (0 for an executable linked at a fixed address), so
//       that an address minus B is an address of the executable file
//   P   the address of the instruction the signal interrupted
//   Ri  return addresses, innermost first, from the chain of frame pointers
//
// Numbers in hex are lowercase with no leading zeros; at most
// kMaxCrashAddresses addresses (P included). The walk reads only the stack
// of the thread that took the signal, between its stack pointer and the
// top recorded for that thread, and stops at the first frame pointer that
// is out of order, misaligned or out of those bounds. Module code is built
// with frame pointers (cmake/VeskFlavours.cmake); frames of code without
// them (the C library) may end the walk early.
//
// The handler makes only write, sigaction and, for a signal that was sent
// rather than raised by a faulting instruction, tgkill to its own thread:
// calls that both the module's syscall filter and the host's let through.
// A faulting instruction is simply run again under the default action.
#ifndef PLATFORM_CRASH_HANDLER_H_
#define PLATFORM_CRASH_HANDLER_H_

#include <stddef.h>
#include <stdint.h>

namespace vesk {

constexpr char kCrashLinePrefix[] = "vesk-crash: ";
constexpr size_t kMaxCrashAddresses = 32;
constexpr size_t kMaxCrashLineBytes = 1024;

// Installs the handler on an alternate signal stack of the calling thread
// (which should be the main thread). A signal that has a handler already
// keeps it (a sanitizer's runtime, say, which reports faults itself); in a
// sanitizer build nothing is installed. Returns true when the handler is
// in place for at least one signal. Meant to be called once, early.
bool InstallCrashHandler();

// Records |top| (an address in the calling thread's outermost frame of
// interest) as the upper bound of its stack for the walk. The runtime's
// thread start calls it for every thread it makes; the main thread's top
// is known without it. Also gives the thread an alternate signal stack of
// its own, for the handler to run on after an overflow.
void MarkThreadStackTop(const void* top);

// The executable's code: where a return address into it can point.
struct CodeRange {
  uintptr_t begin;
  uintptr_t end;
};

// The stack from the interrupted state: writes |pc| and then each return
// address to |out|, at most |max| in all; returns the count. |low| is the
// interrupted stack pointer, |high| the top of the thread's stack; only
// words inside [low, high) and bytes inside |code| are read.
//
// A function that keeps no frame of its own (a leaf: compilers leave the
// frame out of those even when asked to keep frame pointers; or a C
// library function) leaves its return address on top of the stack, and
// the frame pointer still names its caller's frame. So the word at |low|
// is taken first when it is a return address from a call to the
// interrupted function: just after a direct call in |code| whose target
// lies at most 64 KiB before |pc|, or, when |pc| is outside |code|, just
// after any direct call or call through the global offset table. Then the
// chain of frame pointers from |frame_pointer|.
size_t WalkStack(uintptr_t pc, uintptr_t frame_pointer, uintptr_t low,
                 uintptr_t high, CodeRange code, uintptr_t* out, size_t max);

// Formats the crash line into |out| (room for |room| bytes): returns its
// length, newline included, or 0 when it does not fit. Async-signal-safe.
size_t FormatCrashLine(int signal_number, uintptr_t base,
                       const uintptr_t* addresses, size_t count, char* out,
                       size_t room);

// The executable's load bias, as the line reports it, and its code.
uintptr_t ExecutableLoadBias();
CodeRange ExecutableCode();

}  // namespace vesk

#endif  // PLATFORM_CRASH_HANDLER_H_
