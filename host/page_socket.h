// One page's control socket (a WebSocket on /vesk/socket): JSON messages
// between the page library and the host, the page's embeds, and its frame
// stream. Lives on the io thread; embeds reach it through a PageLink that
// posts their messages to the io thread. When the socket closes, every
// embed of the page is handed to the reaper, which shuts its module down.
#ifndef HOST_PAGE_SOCKET_H_
#define HOST_PAGE_SOCKET_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "host/embed.h"
#include "host/embed_reaper.h"
#include "host/frame_stream.h"
#include "host/json_var.h"
#include "host/module_registry.h"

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
  // Embeds alive on the whole server (until their page has closed and
  // their module has ended), and how many may be.
  std::shared_ptr<std::atomic<size_t>> live_embeds;
  size_t max_embeds = 64;
  // Called (io thread) when the socket has closed, with its frames token.
  std::function<void(const std::string&)> on_closed;
};

class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  static constexpr size_t kMaxMessageBytes = 1 << 20;
  static constexpr size_t kMaxEmbeds = 16;
  // Messages waiting to go out to a page that does not read them; past
  // this the socket is closed.
  static constexpr size_t kMaxQueuedBytes = 64 << 20;
  // Audio records are dropped while more than this waits (about three
  // seconds of one stream).
  static constexpr size_t kMaxQueuedAudioBytes = 512 << 10;
  static constexpr size_t kMaxAttributes = 64;
  static constexpr size_t kMaxAttributeBytes = 4096;

  PageSocket(boost::beast::tcp_stream stream, const PageSocketContext& context,
             std::string token, std::shared_ptr<FrameStream> frames);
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
  // io thread: closes the socket and ends its embeds.
  void Close();

 private:
  void Read();
  void Dispatch(const std::string& text);
  void Route(Json& message);
  void HandleEmbed(const Json& message);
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
  std::map<int64_t, std::shared_ptr<Embed>> embeds_;
};

}  // namespace vesk_host

#endif  // HOST_PAGE_SOCKET_H_
