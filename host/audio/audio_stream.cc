// The audio stream: its memory, sync socket and clock thread.
#include "host/audio/audio_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>

#include "host/base/limits.h"
#include "ppapi/wire/little_endian.h"

namespace vesk_host {

std::shared_ptr<AudioStream> AudioStream::Create(int32_t instance,
                                                 const AudioConfig& config,
                                                 MemoryBudget* budget,
                                                 AudioSink* sink,
                                                 std::string* error) {
  std::shared_ptr<AudioStream> stream(new AudioStream());
  stream->instance_ = instance;
  stream->config_ = config;
  stream->sink_ = sink;
  stream->budget_ = budget;
  // The module maps whole allocation units, so the memfd is that long:
  // every page the module maps is backed.
  uint64_t shm_bytes = (uint64_t{config.buffer_bytes()} +
                        kAllocationGranularity - 1) /
                       kAllocationGranularity * kAllocationGranularity;
  if (!budget->Take(shm_bytes)) {
    *error = "an audio buffer of " + std::to_string(shm_bytes) +
             " bytes passes the module's memory limit";
    return nullptr;
  }
  stream->budget_bytes_ = shm_bytes;
  if (!budget->TakeDescriptor()) {
    *error = "too many descriptors: a module may hold " +
             std::to_string(budget->descriptor_limit()) + " at once";
    return nullptr;
  }
  stream->holds_module_descriptor_ = true;
  stream->shm_desc_.Reset(
      memfd_create("vesk-audio", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  // Sealed against resizing: a module that shrank the memory would make
  // the clock's reads of it fault.
  if (!stream->shm_desc_.valid() ||
      ftruncate(stream->shm_desc_.desc(), static_cast<off_t>(shm_bytes)) !=
          0 ||
      fcntl(stream->shm_desc_.desc(), F_ADD_SEALS,
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    *error = std::string("making audio memory: ") + strerror(errno);
    return nullptr;
  }
  stream->mapping_ = vesk::SharedMapping::Map(
      stream->shm_desc_.desc(), static_cast<uint32_t>(shm_bytes));
  if (!stream->mapping_.valid()) {
    *error = std::string("mapping audio memory: ") + strerror(errno);
    return nullptr;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = std::string("making the sync socket: ") + strerror(errno);
    return nullptr;
  }
  stream->host_socket_.Reset(pair[0]);
  stream->module_socket_.Reset(pair[1]);
  // The host only writes; the module never does.
  shutdown(pair[0], SHUT_RD);
  stream->samples_.resize(size_t{config.frame_count} * 2);
  return stream;
}

AudioStream::~AudioStream() {
  Stop();
  host_socket_.Reset();
  module_socket_.Reset();
  mapping_.Reset();
  shm_desc_.Reset();
  if (budget_ == nullptr) return;
  if (holds_module_descriptor_) budget_->ReturnDescriptor();
  budget_->Return(budget_bytes_);
}

void AudioStream::Delivered(bool accepted) {
  shm_desc_.Reset();
  module_socket_.Reset();
  if (!accepted) return;
  std::lock_guard<std::mutex> lock(mutex_);
  accepted_ = true;
  kick_ = true;
  wake_.notify_all();
}

void AudioStream::Start() {
  if (clock_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    kick_ = false;
  }
  clock_ = std::thread([this] { RunClock(); });
}

void AudioStream::Stop() {
  if (!clock_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  clock_.join();
  // Only after a start: a -1 the module's audio thread does not read now
  // would end the thread of its next start.
  if (accepted_ && !socket_shut_ && !WriteRequest(-1)) {
    // The module does not read: the end of the stream ends its thread once
    // it has read what is queued.
    shutdown(host_socket_.desc(), SHUT_WR);
    socket_shut_ = true;
  }
}

bool AudioStream::WriteRequest(int32_t value) {
  char bytes[4];
  ppapi_wire::StoreLE32(bytes, static_cast<uint32_t>(value));
  ssize_t written = send(host_socket_.desc(), bytes, sizeof(bytes),
                         MSG_DONTWAIT | MSG_NOSIGNAL);
  if (written == static_cast<ssize_t>(sizeof(bytes))) return true;
  if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  // A broken socket, or part of a request: the module could no longer
  // tell where requests begin, so the stream ends here.
  shutdown(host_socket_.desc(), SHUT_WR);
  socket_shut_ = true;
  return false;
}

void AudioStream::TakeBuffer() {
  std::memcpy(samples_.data(), mapping_.address(), config_.buffer_bytes());
  ++buffers_taken_;
  if (sink_ != nullptr) {
    sink_->ReceiveAudio(id_, config_, samples_.data(), config_.frame_count);
  }
}

void AudioStream::RunClock() {
  using Clock = std::chrono::steady_clock;
  const Clock::duration period = std::chrono::nanoseconds(config_.period_ns());
  Clock::time_point next = Clock::now();
  bool requested = false;
  int32_t sequence = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (accepted_ && !socket_shut_) {
      if (requested) {
        // The module's callback has had a whole period for the request
        // before.
        lock.unlock();
        TakeBuffer();
        lock.lock();
        if (stopping_) break;
      }
      requested = WriteRequest(sequence);
      if (requested) {
        ++requests_sent_;
        sequence = sequence == INT32_MAX ? 0 : sequence + 1;
      }
    }
    next += period;
    Clock::time_point now = Clock::now();
    // After a stall (a busy machine), carry on from now instead of
    // catching up with a burst.
    if (now > next + 4 * period) next = now + period;
    wake_.wait_until(lock, next, [this] { return stopping_ || kick_; });
    if (kick_) {
      kick_ = false;
      next = Clock::now();
    }
  }
}

}  // namespace vesk_host
