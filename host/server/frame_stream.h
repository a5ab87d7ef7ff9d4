// The frame stream of one page socket: the frames of all the socket's
// embeds, as frame records, on one long HTTP response. Embed threads offer
// frames (converted right away into a buffer of the embed's own); the io
// thread writes them. Each embed has at most one unsent frame: a newer
// frame replaces one not yet sent. Buffers go round (being filled, waiting,
// being sent), so a steady stream allocates nothing. The module's thread
// never waits for the network.
#ifndef HOST_SERVER_FRAME_STREAM_H_
#define HOST_SERVER_FRAME_STREAM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "host/graphics/frame.h"

namespace vesk_host {

class FrameStream : public std::enable_shared_from_this<FrameStream> {
 public:
  explicit FrameStream(boost::asio::io_context& io);
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Any thread: converts |frame| into a frame record of |embed| and queues
  // it in place of the embed's unsent one.
  void Offer(uint32_t embed, uint32_t seq, const Frame& frame);
  // Any thread: drops the embed's unsent frame and its buffers.
  void Forget(uint32_t embed);

  // io thread: takes over the connection that asked for this stream (its
  // request fully read), answers it and streams the records from then on.
  // False (the socket is closed) when a stream is attached already or the
  // stream has been closed.
  bool Attach(boost::asio::ip::tcp::socket socket);
  // io thread: ends the response; nothing more is sent.
  void Close();

  // Records written in full so far (any thread).
  uint64_t frames_sent() const;

 private:
  struct Slot {
    std::vector<uint8_t> spare;    // the next frame is built here
    std::vector<uint8_t> pending;  // the unsent frame
    bool has_pending = false;
  };

  void Kick();       // any thread, mutex held: schedule a write if idle
  void WriteNext();  // io thread
  void WaitForPeerClose();

  boost::asio::io_context& io_;
  std::unique_ptr<boost::asio::ip::tcp::socket> socket_;  // io thread

  mutable std::mutex mutex_;
  std::map<uint32_t, Slot> slots_;  // guarded by mutex_
  bool attached_ = false;           // guarded by mutex_
  bool closed_ = false;             // guarded by mutex_
  bool writing_ = false;            // guarded by mutex_
  uint32_t last_embed_ = 0;         // guarded by mutex_ (round robin)
  uint64_t frames_sent_ = 0;        // guarded by mutex_

  // The record being written and its embed (io thread).
  std::vector<uint8_t> sending_;
  uint32_t sending_embed_ = 0;
  char peer_byte_[64];
};

}  // namespace vesk_host

#endif  // HOST_SERVER_FRAME_STREAM_H_
