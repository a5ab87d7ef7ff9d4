// Helpers for the SRPC tests (see test_support.h).
#include "srpc/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "srpc/srpc_debug.h"
#include "srpc/srpc_init.h"

namespace vesk {
namespace testing {
namespace {

// Every test runs with SRPC started, as the module does before anything
// else.
const bool kStarted = VeskSrpcModuleInit();

}  // namespace

SocketPair::SocketPair() {
  (void)kStarted;
  // SOCK_SEQPACKET keeps record boundaries: one send arrives as one receive, which the raw helpers
  // below rely on.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) != 0) {
    fds_[0] = fds_[1] = -1;
  }
}

SocketPair::~SocketPair() {
  CloseA();
  CloseB();
}

void SocketPair::CloseA() {
  if (fds_[0] >= 0) close(fds_[0]);
  // The -1 makes a second call, such as the destructor's, do nothing. Otherwise it could close an
  // unrelated descriptor that has since been given the same number.
  fds_[0] = -1;
}

void SocketPair::CloseB() {
  if (fds_[1] >= 0) close(fds_[1]);
  fds_[1] = -1;
}

long SendRaw(int fd, const std::vector<uint8_t>& bytes,
             const std::vector<int>& descs) {
  struct iovec iov;
  // The cast is needed because iov_base is not const; sendmsg only reads the bytes.
  iov.iov_base = const_cast<uint8_t*>(bytes.data());
  iov.iov_len = bytes.size();
  struct msghdr message;
  std::memset(&message, 0, sizeof(message));
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  std::vector<char> control(CMSG_SPACE(sizeof(int) * descs.size()));
  // Without descriptors the control fields stay zero from the memset, and the record carries no
  // ancillary data.
  if (!descs.empty()) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    struct cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts in the buffer size above.
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * descs.size());
    std::memcpy(CMSG_DATA(cmsg), descs.data(), sizeof(int) * descs.size());
  }
  // MSG_NOSIGNAL turns a send to a closed peer into a -1 result; without it SIGPIPE would end the
  // test process.
  return sendmsg(fd, &message, MSG_NOSIGNAL);
}

bool ReceiveRaw(int fd, RawMessage* out) {
  out->bytes.assign(256 * 1024, 0);
  struct iovec iov;
  iov.iov_base = out->bytes.data();
  iov.iov_len = out->bytes.size();
  struct msghdr message;
  std::memset(&message, 0, sizeof(message));
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  std::vector<char> control(CMSG_SPACE(sizeof(int) * 64));
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t got = recvmsg(fd, &message, 0);
  // On this return bytes still has its full buffer size, so the message is usable only after true.
  if (got <= 0) return false;
  out->bytes.resize(static_cast<size_t>(got));
  // MSG_TRUNC reports data cut at the buffer size, MSG_CTRUNC descriptors that did not fit the
  // control buffer.
  out->truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  out->descs.clear();
  for (struct cmsghdr* cmsg = CMSG_FIRSTHDR(&message); cmsg != nullptr;
       cmsg = CMSG_NXTHDR(&message, cmsg)) {
    if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS) {
      continue;
    }
    // With 4-byte ints, a cmsg_len of CMSG_LEN(0) + 8 gives 2 descriptors.
    size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int desc;
      std::memcpy(&desc, CMSG_DATA(cmsg) + i * sizeof(int), sizeof(int));
      out->descs.push_back(desc);
    }
  }
  return true;
}

// MSG_PEEK leaves the record queued for the real receive. End of stream gives 0 and so also counts
// as readable; an empty queue gives -1.
bool Readable(int fd) {
  char byte;
  ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got >= 0;
}

void PutWord(std::vector<uint8_t>* out, uint32_t word) {
  // Lowest byte first: 0xC0DA0002 is stored as 02 00 DA C0.
  for (int i = 0; i < 4; ++i) out->push_back((word >> (8 * i)) & 0xFF);
}

void PutWide(std::vector<uint8_t>* out, uint64_t value) {
  // The low word goes first: 5000000000 becomes 0x2A05F200, then 1.
  PutWord(out, static_cast<uint32_t>(value));
  PutWord(out, static_cast<uint32_t>(value >> 32));
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t word = 0;
  // Starts at the highest byte to undo PutWord. at() throws when the word runs past the end, so a
  // short message fails the test.
  for (int i = 3; i >= 0; --i) word = (word << 8) | bytes.at(offset + i);
  return word;
}

// The four counts are written as given and never compared with the data, so a test can build a
// fragment whose header disagrees with its contents.
std::vector<uint8_t> FirstFragment(uint32_t total_bytes, uint32_t total_descs,
                                   uint32_t bytes, uint32_t descs,
                                   const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  PutWord(&out, total_bytes);
  PutWord(&out, total_descs);
  PutWord(&out, bytes);
  PutWord(&out, descs);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> OneFragmentMessage(const std::vector<uint8_t>& data,
                                        uint32_t desc_count) {
  uint32_t size = static_cast<uint32_t>(data.size());
  // Totals equal to the fragment's own counts mark the message as complete: 28 data bytes give the
  // words 28, 0, 28, 0 and a 44-byte record. The descriptors themselves must be handed to SendRaw.
  return FirstFragment(size, desc_count, size, desc_count, data);
}

std::vector<uint8_t> RpcHeader(uint32_t is_request, uint32_t rpc_number,
                               uint32_t result, uint32_t value_count,
                               uint32_t template_count, uint32_t request_id) {
  std::vector<uint8_t> out;
  PutWord(&out, 0xC0DA0002);
  // The request id is the last parameter but the second word on the wire. The header is seven
  // words, 28 bytes.
  PutWord(&out, request_id);
  PutWord(&out, is_request);
  PutWord(&out, rpc_number);
  PutWord(&out, result);
  PutWord(&out, value_count);
  PutWord(&out, template_count);
  return out;
}

void PutFixedPart(std::vector<uint8_t>* out, char tag, uint64_t value) {
  PutWord(out, static_cast<uint8_t>(tag));
  PutWord(out, 0);
  PutWide(out, value);
}

// The count includes the entries "." and ".." and the descriptor opendir itself holds, so compare
// two results with each other instead of reading one as an exact number.
int OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

int MakePipe(int* write_end) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  *write_end = fds[1];
  return fds[0];
}

bool SameFile(int a, int b) {
  struct stat sa;
  struct stat sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Device and inode identify the file, so a descriptor that was passed over a socket matches its
  // original although the number differs.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

DebugCapture::DebugCapture() {
  // Text buffered earlier must reach the real output now, or it would end up in the capture.
  std::fflush(stdout);
  file_ = std::tmpfile();
  saved_stdout_ = dup(STDOUT_FILENO);
  // Redirecting descriptor 1 leaves the stdout stream object as it is, so code that prints through
  // it needs no change.
  dup2(fileno(file_), STDOUT_FILENO);
  SrpcDebugOverrideForTesting(true);
}

DebugCapture::~DebugCapture() { Finish(); }

std::string DebugCapture::Finish() {
  if (finished_) return text_;
  finished_ = true;
  // Must happen while descriptor 1 still points at the file; later the buffered text would go to
  // the real output.
  std::fflush(stdout);
  SrpcDebugOverrideForTesting(false);
  dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
  // The duplicated descriptor shares its file position with file_, which stands at the end after
  // the writes.
  std::rewind(file_);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file_)) > 0) {
    text_.append(buffer, got);
  }
  std::fclose(file_);
  return text_;
}

int ForkPeer(const std::function<bool()>& body) {
  // The child copies unflushed stdio buffers, and the same text could then appear twice.
  std::fflush(stdout);
  pid_t pid = fork();
  // _exit skips the exit handlers and stdio flushing inherited from the test runner, so the child
  // must flush any output it wants kept.
  if (pid == 0) _exit(body() ? 0 : 1);
  return pid;
}

int WaitPeer(int pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Add(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  out[0]->value.i = in[0]->value.i + in[1]->value.i;
  rpc->result = SRPC_OK;
  done->Run(done);
}

void Echo(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  uint32_t count = in[0]->value.count;
  // On entry the output's count is its capacity; below it becomes the length. Ten bytes into a
  // capacity of four copy four and answer count 4.
  if (count > out[0]->value.count) count = out[0]->value.count;
  if (count > 0) std::memcpy(out[0]->data, in[0]->data, count);
  out[0]->value.count = count;
  rpc->result = SRPC_OK;
  done->Run(done);
}

void Upper(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done) {
  // strdup gives malloc() memory, as SRPC expects of payloads it releases with free().
  char* text = strdup(static_cast<const char*>(in[0]->data));
  for (char* c = text; *c != '\0'; ++c) *c = std::toupper(*c);
  out[0]->data = text;
  rpc->result = SRPC_OK;
  done->Run(done);
}

void Shutdown(RpcRecord* rpc, ArgVector, ArgVector, SrpcClosure* done) {
  rpc->result = SRPC_BREAK;
  done->Run(done);
}

}  // namespace testing
}  // namespace vesk
