// Helpers for the SRPC tests: socket pairs, raw fragments written and read
// past the framing layer, open-descriptor counting, captured standard
// output, a peer running in a thread or a forked process, and the simple
// method handlers that several test servers serve.
#ifndef SRPC_TEST_SUPPORT_H_
#define SRPC_TEST_SUPPORT_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "srpc/srpc_channel.h"

namespace vesk {
namespace testing {

// A connected AF_UNIX SOCK_SEQPACKET pair, closed on destruction.
class SocketPair {
 public:
  SocketPair();
  ~SocketPair();
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  int a() const { return fds_[0]; }
  int b() const { return fds_[1]; }
  // Closes one end early (the peer then sees end of stream).
  void CloseA();
  void CloseB();

 private:
  int fds_[2];
};

// One runtime message as it travels: bytes and attached descriptors.
struct RawMessage {
  std::vector<uint8_t> bytes;
  std::vector<int> descs;  // owned by the receiver of RawMessage
  bool truncated = false;
};

// Sends one record with the given descriptors; returns sendmsg's result.
long SendRaw(int fd, const std::vector<uint8_t>& bytes,
             const std::vector<int>& descs = {});
// Receives one record (up to 256 KiB and 64 descriptors); false on EOF or
// error.
bool ReceiveRaw(int fd, RawMessage* message);
// True when a record is waiting (does not block).
bool Readable(int fd);

// Little-endian builders for handcrafted fragments and messages.
void PutWord(std::vector<uint8_t>* out, uint32_t word);
void PutWide(std::vector<uint8_t>* out, uint64_t value);
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset);
// A first fragment: totals, fragment counts, then |data|.
std::vector<uint8_t> FirstFragment(uint32_t total_bytes, uint32_t total_descs,
                                   uint32_t bytes, uint32_t descs,
                                   const std::vector<uint8_t>& data);
// A whole single-fragment message carrying |data| and |desc_count| descs.
std::vector<uint8_t> OneFragmentMessage(const std::vector<uint8_t>& data,
                                        uint32_t desc_count = 0);
// An RPC header.
std::vector<uint8_t> RpcHeader(uint32_t is_request, uint32_t rpc_number,
                               uint32_t result, uint32_t value_count,
                               uint32_t template_count,
                               uint32_t request_id = 0);
// A 16-byte fixed part.
void PutFixedPart(std::vector<uint8_t>* out, char tag, uint64_t value);

// Open descriptors of this process.
int OpenDescriptorCount();
// A pipe whose read end is returned and whose write end is in |write_end|.
int MakePipe(int* write_end);
// Whether two descriptors refer to the same open file.
bool SameFile(int a, int b);

// Captures what the code under test writes to standard output while SRPC
// debug output is switched on.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  // Stops capturing and returns the text.
  std::string Finish();

 private:
  int saved_stdout_ = -1;
  std::FILE* file_ = nullptr;
  bool finished_ = false;
  std::string text_;
};

// Method handlers for test servers.
// "add:ii:i": the sum of the two inputs.
void Add(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done);
// "echo:C:C": the input bytes, cut to the output's capacity.
void Echo(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done);
// "upper:s:s": the input string in upper case.
void Upper(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done);
// "shutdown::": answers the break result, which ends the server loop.
void Shutdown(RpcRecord* rpc, ArgVector in, ArgVector out, SrpcClosure* done);

// Runs |body| in a forked child with |fd|; the child exits with 0 when the
// body returns true, 1 otherwise. Returns the child's pid.
int ForkPeer(const std::function<bool()>& body);
// Waits for a child; its exit status, or -1 when it did not exit normally.
int WaitPeer(int pid);

}  // namespace testing
}  // namespace vesk

#endif  // SRPC_TEST_SUPPORT_H_
