// The frame stream: slots per embed, the writer on the io thread.
#include "host/server/frame_stream.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "host/protocol/frame_record.h"

namespace vesk_host {

namespace {

// The response head: no length, the records run until the connection
// closes.
constexpr char kResponseHead[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: application/octet-stream\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n";

// The kernel caps this at its limit for socket buffers.
constexpr int kSendBufferBytes = 4 << 20;

}  // namespace

FrameStream::FrameStream(boost::asio::io_context& io) : io_(io) {}

FrameStream::~FrameStream() = default;

void FrameStream::Offer(uint32_t embed, uint32_t seq, const Frame& frame) {
  std::vector<uint8_t> buffer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    buffer.swap(slots_[embed].spare);
  }
  BuildFrameRecord(embed, seq, frame, &buffer);
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  Slot& slot = slots_[embed];
  if (slot.has_pending) {
    // The unsent frame is dropped; its buffer builds the next one.
    slot.spare.swap(slot.pending);
  }
  slot.pending.swap(buffer);
  slot.has_pending = true;
  // What the pending place held (a buffer sent earlier) is kept too.
  if (slot.spare.capacity() == 0) slot.spare.swap(buffer);
  Kick();
}

void FrameStream::Forget(uint32_t embed) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.erase(embed);
}

void FrameStream::Kick() {
  if (!attached_ || closed_ || writing_) return;
  writing_ = true;
  boost::asio::post(io_, [self = shared_from_this()] { self->WriteNext(); });
}

bool FrameStream::Attach(boost::asio::ip::tcp::socket socket) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (attached_ || closed_) {
      boost::system::error_code ignored;
      socket.close(ignored);
      return false;
    }
    attached_ = true;
    writing_ = true;
  }
  socket_.reset(new boost::asio::ip::tcp::socket(std::move(socket)));
  boost::system::error_code ignored;
  socket_->set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  // Room for a whole 800x600 record, so that a frame leaves in one write
  // instead of waiting for the page to drain a small buffer piece by piece.
  socket_->set_option(
      boost::asio::socket_base::send_buffer_size(kSendBufferBytes), ignored);
  boost::asio::async_write(
      *socket_, boost::asio::buffer(kResponseHead, sizeof(kResponseHead) - 1),
      [self = shared_from_this()](boost::system::error_code error, size_t) {
        if (error) {
          self->Close();
          return;
        }
        self->WriteNext();
      });
  WaitForPeerClose();
  return true;
}

void FrameStream::WaitForPeerClose() {
  // The page sends nothing more on this connection; reading notices when it
  // goes away while no frame is being written.
  socket_->async_read_some(
      boost::asio::buffer(peer_byte_),
      [self = shared_from_this()](boost::system::error_code error, size_t) {
        if (error) {
          self->Close();
          return;
        }
        if (self->socket_) self->WaitForPeerClose();
      });
}

void FrameStream::WriteNext() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !socket_) {
      writing_ = false;
      return;
    }
    // The embed after the one sent last that has a frame waiting, so that
    // one busy embed cannot starve the others.
    auto next = slots_.upper_bound(last_embed_);
    auto found = slots_.end();
    for (size_t n = 0; n < slots_.size(); ++n) {
      if (next == slots_.end()) next = slots_.begin();
      if (next->second.has_pending) {
        found = next;
        break;
      }
      ++next;
    }
    if (found == slots_.end()) {
      writing_ = false;
      return;
    }
    sending_.swap(found->second.pending);
    found->second.has_pending = false;
    sending_embed_ = found->first;
    last_embed_ = found->first;
  }
  boost::asio::async_write(
      *socket_, boost::asio::buffer(sending_),
      [self = shared_from_this()](boost::system::error_code error, size_t) {
        if (error) {
          self->Close();
          return;
        }
        {
          std::lock_guard<std::mutex> lock(self->mutex_);
          ++self->frames_sent_;
          auto slot = self->slots_.find(self->sending_embed_);
          // The buffer goes back to its embed unless the embed already has
          // a spare (or is gone).
          if (slot != self->slots_.end() &&
              slot->second.spare.capacity() == 0) {
            slot->second.spare.swap(self->sending_);
          }
        }
        self->WriteNext();
      });
}

void FrameStream::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    slots_.clear();
  }
  if (socket_) {
    boost::system::error_code ignored;
    socket_->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket_->close(ignored);
  }
}

uint64_t FrameStream::frames_sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_sent_;
}

}  // namespace vesk_host
