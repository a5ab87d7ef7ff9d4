// The runtime operations over Linux: message sockets are AF_UNIX
// SOCK_SEQPACKET sockets carrying descriptors as SCM_RIGHTS, shared memory is
// any mappable descriptor, threads are POSIX threads.
#include "platform/runtime.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "platform/crash_handler.h"
namespace vesk {
namespace {

static_assert(sizeof(ThreadHandle) == sizeof(pthread_t),
              "a thread handle must hold a pthread_t");

// Scatter/gather lists up to this length are converted on the stack; longer
// ones (the framing layer adds two entries to the caller's list) go to the
// heap. The kernel refuses lists longer than IOV_MAX anyway.
constexpr uint32_t kStackIovecs = 16;

// The most descriptors Linux lets one message carry (SCM_MAX_FD).
constexpr size_t kLinuxMaxMessageDescriptors = 253;

// Control buffer for descriptors. A union keeps it aligned for struct
// cmsghdr. Sending uses room for kMaxMessageDescriptors; receiving uses room
// for everything a peer can attach, so that every descriptor beyond the
// caller's slots arrives here and is closed by us. (With less room the kernel
// drops the excess itself, but an emulator may not, and would leak them.)
union SendControl {
  char buffer[CMSG_SPACE(sizeof(int) * kMaxMessageDescriptors)];
  struct cmsghdr align;
};
union ReceiveControl {
  char buffer[CMSG_SPACE(sizeof(int) * kLinuxMaxMessageDescriptors)];
  struct cmsghdr align;
};

// The iovec form of a ByteRange list, or failure with errno set. The total
// length must fit the int32_t byte count the operations report.
class IovecList {
 public:
  bool Init(const ByteRange* entries, uint32_t entry_count) {
    if (entry_count > 0 && entries == nullptr) {
      errno = EFAULT;
      return false;
    }
    if (entry_count > IOV_MAX) {
      errno = EMSGSIZE;
      return false;
    }
    iovecs_ = stack_;
    stack_[0].iov_base = nullptr;
    stack_[0].iov_len = 0;
    if (entry_count > kStackIovecs) {
      heap_.reset(new (std::nothrow) struct iovec[entry_count]);
      if (heap_ == nullptr) {
        errno = ENOMEM;
        return false;
      }
      iovecs_ = heap_.get();
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < entry_count; ++i) {
      iovecs_[i].iov_base = entries[i].base;
      iovecs_[i].iov_len = entries[i].length;
      total += entries[i].length;
    }
    if (total > INT32_MAX) {
      errno = EINVAL;
      return false;
    }
    count_ = entry_count;
    return true;
  }
  // An empty list is passed as one empty range: some environments (the
  // qemu user-mode emulator) skip the call entirely for a list of none.
  struct iovec* iovecs() {
    return iovecs_;
  }
  size_t count() const { return count_ == 0 ? 1 : count_; }

 private:
  struct iovec stack_[kStackIovecs];
  std::unique_ptr<struct iovec[]> heap_;
  struct iovec* iovecs_ = stack_;
  uint32_t count_ = 0;
};

int32_t LinuxSendMessage(int32_t desc, const MessageHeader* header,
                         int32_t flags) {
  if (header == nullptr) {
    errno = EFAULT;
    return -1;
  }
  if (header->descriptor_count > kMaxMessageDescriptors) {
    errno = EINVAL;
    return -1;
  }
  if (header->descriptor_count > 0 && header->descriptors == nullptr) {
    errno = EFAULT;
    return -1;
  }
  IovecList iovecs;
  if (!iovecs.Init(header->entries, header->entry_count)) return -1;
  struct msghdr message;
  std::memset(&message, 0, sizeof(message));
  message.msg_iov = iovecs.iovecs();
  message.msg_iovlen = iovecs.count();
  SendControl control;
  if (header->descriptor_count > 0) {
    size_t descs_bytes = sizeof(int) * header->descriptor_count;
    std::memset(&control, 0, sizeof(control));
    message.msg_control = control.buffer;
    message.msg_controllen = CMSG_SPACE(descs_bytes);
    struct cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(descs_bytes);
    std::memcpy(CMSG_DATA(cmsg), header->descriptors, descs_bytes);
  }
  // MSG_NOSIGNAL: a peer that has gone away is reported as EPIPE instead of
  // killing the process with SIGPIPE.
  ssize_t sent;
  do {
    sent = sendmsg(desc, &message, flags | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return static_cast<int32_t>(sent);
}

int32_t LinuxReceiveMessage(int32_t desc, MessageHeader* header,
                            int32_t flags) {
  if (header == nullptr) {
    errno = EFAULT;
    return -1;
  }
  uint32_t slots = header->descriptor_count;
  if (slots > kMaxMessageDescriptors) slots = kMaxMessageDescriptors;
  if (slots > 0 && header->descriptors == nullptr) {
    errno = EFAULT;
    return -1;
  }
  header->descriptor_count = 0;
  header->flags = 0;
  IovecList iovecs;
  if (!iovecs.Init(header->entries, header->entry_count)) return -1;
  struct msghdr message;
  std::memset(&message, 0, sizeof(message));
  message.msg_iov = iovecs.iovecs();
  message.msg_iovlen = iovecs.count();
  // Room for every descriptor a peer can attach, whatever the caller's slots,
  // so that those beyond the slots arrive here and are closed below.
  ReceiveControl control;
  message.msg_control = control.buffer;
  message.msg_controllen = sizeof(control.buffer);
  ssize_t received;
  do {
    received = recvmsg(desc, &message, flags | MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return -1;

  uint32_t delivered = 0;
  bool descriptors_dropped = (message.msg_flags & MSG_CTRUNC) != 0;
  for (struct cmsghdr* cmsg = CMSG_FIRSTHDR(&message); cmsg != nullptr;
       cmsg = CMSG_NXTHDR(&message, cmsg)) {
    if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) {
      continue;
    }
    size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const unsigned char* data = CMSG_DATA(cmsg);
    for (size_t i = 0; i < count; ++i) {
      int received_desc;
      std::memcpy(&received_desc, data + i * sizeof(int), sizeof(int));
      if (delivered < slots) {
        header->descriptors[delivered++] = received_desc;
      } else {
        // Not ours to hand over: close it rather than leak it. Not retried
        // on EINTR (the descriptor is gone either way).
        ::close(received_desc);
        descriptors_dropped = true;
      }
    }
  }
  header->descriptor_count = delivered;
  if (message.msg_flags & MSG_TRUNC) header->flags |= kMessageDataTruncated;
  if (descriptors_dropped) header->flags |= kMessageDescriptorsTruncated;
  return static_cast<int32_t>(received);
}

int32_t LinuxAccept(int32_t bound_desc) {
  int desc;
  do {
    desc = accept4(bound_desc, nullptr, nullptr, SOCK_CLOEXEC);
  } while (desc < 0 && errno == EINTR);
  return desc;
}

// close() is not retried: after EINTR the descriptor may already be gone,
// and a retry could close one that another thread has just opened.
int32_t LinuxClose(int32_t desc) { return ::close(desc); }

int32_t LinuxRead(int32_t desc, void* buffer, uint32_t byte_count) {
  size_t wanted = byte_count > INT32_MAX ? INT32_MAX : byte_count;
  ssize_t result;
  do {
    result = ::read(desc, buffer, wanted);
  } while (result < 0 && errno == EINTR);
  return static_cast<int32_t>(result);
}

void* LinuxMapShared(int32_t desc, uint32_t byte_count) {
  void* address =
      mmap(nullptr, byte_count, PROT_READ | PROT_WRITE, MAP_SHARED, desc, 0);
  return address == MAP_FAILED ? nullptr : address;
}

int32_t LinuxUnmap(void* address, uint32_t byte_count) {
  return munmap(address, byte_count);
}

int32_t LinuxProcessId() { return static_cast<int32_t>(getpid()); }

uint32_t LinuxThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

bool LinuxTimeOfDay(TimeOfDay* now) {
  struct timespec clock;
  if (clock_gettime(CLOCK_REALTIME, &clock) != 0) return false;
  struct tm local;
  time_t seconds = clock.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr) return false;
  now->hours = local.tm_hour;
  now->minutes = local.tm_min;
  now->seconds = local.tm_sec;
  now->microseconds = static_cast<int32_t>(clock.tv_nsec / 1000);
  return true;
}

// Buffered standard output is flushed (debug texts and traces go there), but
// no static destructors run: other threads (audio) may still be using them.
void LinuxExit(int32_t status) {
  fflush(nullptr);
  _exit(status);
}

// What a thread starts with: the routine, run below a frame that bounds
// the crash handler's stack walk on that thread.
struct ThreadStart {
  ThreadRoutine routine;
  void* argument;
};

void* RunThread(void* start_pointer) {
  MarkThreadStackTop(__builtin_frame_address(0));
  const ThreadStart start = *static_cast<ThreadStart*>(start_pointer);
  delete static_cast<ThreadStart*>(start_pointer);
  return start.routine(start.argument);
}

int32_t LinuxThreadCreate(ThreadHandle* thread, ThreadRoutine routine,
                          void* argument) {
  ThreadStart* start = new (std::nothrow) ThreadStart{routine, argument};
  if (start == nullptr) return ENOMEM;
  pthread_t created;
  int error;
  do {
    error = pthread_create(&created, nullptr, RunThread, start);
  } while (error == EINTR);
  if (error == 0) {
    *thread = static_cast<ThreadHandle>(created);
  } else {
    delete start;
  }
  return error;
}

int32_t LinuxThreadJoin(ThreadHandle thread) {
  return pthread_join(static_cast<pthread_t>(thread), nullptr);
}

// The fstat call itself, not glibc's fstat (which goes through fstatat with
// an empty path): the module's syscall filter allows fstat but no call that
// looks up a path.
int64_t LinuxSharedMemorySize(int32_t desc) {
#if defined(__i386__)
  struct stat64 status;
  if (syscall(SYS_fstat64, desc, &status) != 0) return -1;
#else
  struct stat status;
  if (syscall(SYS_fstat, desc, &status) != 0) return -1;
#endif
  if (status.st_size < 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int64_t>(status.st_size);
}

int32_t LinuxOpenAppendFile(const char* path) {
  int desc;
  do {
    desc = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0777);
  } while (desc < 0 && errno == EINTR);
  return desc;
}

int32_t LinuxShutdownSocket(int32_t desc) { return shutdown(desc, SHUT_RDWR); }

// The processors of the affinity mask (sched_getaffinity), not of the
// machine: a module confined to some processors counts only those.
int32_t LinuxProcessorCount() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) != 0) return 1;
  const int count = CPU_COUNT(&mask);
  return count > 0 ? count : 1;
}

// Constant-initialised, so the table is filled before any static
// constructor of another file can reach it.
constexpr RuntimeOperations kLinuxOperations = {
    LinuxSendMessage,    LinuxReceiveMessage,
    LinuxAccept,         LinuxClose,
    LinuxRead,           LinuxMapShared,
    LinuxUnmap,          LinuxProcessId,
    LinuxThreadId,       LinuxTimeOfDay,
    LinuxExit,           LinuxThreadCreate,
    LinuxThreadJoin,     LinuxSharedMemorySize,
    LinuxOpenAppendFile, LinuxShutdownSocket,
    LinuxProcessorCount,
};

RuntimeOperations runtime_operations = kLinuxOperations;

}  // namespace

RuntimeOperations& Runtime() { return runtime_operations; }

const RuntimeOperations& LinuxRuntimeOperations() { return kLinuxOperations; }

}  // namespace vesk
