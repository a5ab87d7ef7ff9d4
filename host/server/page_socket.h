// One page's control socket (a WebSocket on /vesk/socket): JSON messages
// between the page library and the host, the page's embeds, and its frame
// stream. Lives on the io thread; embeds reach it through a PageLink that
// posts their messages to the io thread. When the socket closes, every
// embed of the page is handed to the reaper, which shuts its module down.
#ifndef HOST_SERVER_PAGE_SOCKET_H_
#define HOST_SERVER_PAGE_SOCKET_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "host/server/embed.h"
#include "host/server/embed_reaper.h"
#include "host/server/embed_slots.h"
#include "host/server/frame_stream.h"
#include "host/protocol/json_var.h"
#include "host/server/module_registry.h"
#include "host/server/page_message.h"

namespace vesk_host {

struct PageSocketContext {
  boost::asio::io_context* io = nullptr;
  const ModuleRegistry* modules = nullptr;
  // Timeouts and grace periods for the embeds (id, module and view are the
  // page's).
  EmbedConfig embed_defaults;
  // The page's origin (the socket's checked Origin header), which the
  // pageUrl of its embeds must have.
  std::string page_origin;
  EmbedReaper* reaper = nullptr;
  // The embeds open on the whole server and how many may be.
  std::shared_ptr<EmbedSlots> embed_slots;
  // Called (io thread) when the socket has closed, with its frames token.
  std::function<void(const std::string&)> on_closed;
};

class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  static constexpr size_t kMaxMessageBytes = 1 << 20;
  // Embeds a socket may start, closed ones included (their ids stay
  // taken, so that a late message of a closed embed is never mistaken for
  // one of a new embed).
  static constexpr size_t kMaxEmbeds = 16;
  // Bytes waiting to go out to a page that does not read them (messages
  // and audio records together); past this the socket is closed.
  static constexpr size_t kMaxQueuedBytes = 4 << 20;
  // Page text quoted back in an error message is cut to this many bytes
  // (and escaped): a reply never carries much of what the page sent.
  static constexpr size_t kMaxQuotedBytes = kMaxQuotedPageBytes;
  // Audio records are dropped while more than this waits (about three
  // seconds of one stream).
  static constexpr size_t kMaxQueuedAudioBytes = 512 << 10;
  // Lines of the modules' output are dropped (and counted) while more than
  // this waits, so that a page that falls behind loses output, not its
  // socket, and the replies it waits for still find room.
  static constexpr size_t kMaxQueuedOutputBytes = 1 << 20;

  // |connection_slot| is held until the socket closes.
  PageSocket(boost::beast::tcp_stream stream, const PageSocketContext& context,
             std::string token, std::shared_ptr<FrameStream> frames,
             std::shared_ptr<void> connection_slot);
  ~PageSocket();

  // Completes the WebSocket handshake of |request| and says hello.
  void Accept(
      const boost::beast::http::request<boost::beast::http::string_body>&
          request);
  // io thread: queues a text message.
  void Send(std::string message);
  // io thread: queues a binary audio record, or drops it when the page
  // falls behind.
  void SendAudio(std::string record);
  // io thread: queues an `output` message of embed |embed|, or drops it
  // when the page falls behind; the next one that goes out is preceded by
  // a line saying how many were dropped.
  void SendOutput(uint32_t embed, std::string message);
  // io thread: restarts every open embed of the module executable |path|
  // (its file changed); returns how many.
  size_t RestartEmbedsOf(const std::string& path);
  // io thread: closes the socket and ends its embeds.
  void Close();

 private:
  void Read();
  void Dispatch(const std::string& text);
  // |size|: the message's length as it came, what it costs in the queue of
  // its embed.
  void Route(const Json& json, size_t size);
  void HandleEmbed(const PageMessage& message);
  // Frees the embed's open slot at once and lets the reaper shut its
  // module down.
  void CloseEmbed(int64_t id);
  void SendError(const std::string& text);
  void WriteNext();
  void Closed();

  boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
  PageSocketContext context_;
  std::string token_;
  std::shared_ptr<FrameStream> frames_;
  std::shared_ptr<PageLink> link_;
  boost::beast::flat_buffer buffer_;
  struct Outgoing {
    std::string bytes;
    bool binary;  // an audio record; text (JSON) otherwise
  };
  std::deque<Outgoing> outbox_;
  size_t outbox_bytes_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  struct OpenEmbed {
    std::shared_ptr<Embed> embed;
    std::shared_ptr<EmbedSlots::Slot> slot;
  };
  std::map<int64_t, OpenEmbed> embeds_;
  std::set<int64_t> closed_embeds_;
  // Output lines dropped per embed since its last one sent.
  std::map<uint32_t, uint64_t> dropped_output_;
  std::shared_ptr<void> connection_slot_;
};

}  // namespace vesk_host

#endif  // HOST_SERVER_PAGE_SOCKET_H_
