// The page socket: handshake, message dispatch, the outgoing queue (text
// messages and binary audio records).
#include "host/server/page_socket.h"

#include <boost/asio/post.hpp>

#include <system_error>

#include "host/audio/audio_config.h"
#include "host/base/fault_log.h"
#include "host/base/limits.h"
#include "host/protocol/json_shape.h"
#include "host/server/page_message.h"
#include "host/base/text_escape.h"
#include "host/url/url_resolution.h"

namespace vesk_host {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

// Posts an embed's messages to the io thread, where the socket (if it
// still exists) sends them.
class SocketLink : public PageLink {
 public:
  SocketLink(boost::asio::io_context* io, std::weak_ptr<PageSocket> socket)
      : io_(io), socket_(std::move(socket)) {}
  void Send(std::string message) override {
    boost::asio::post(*io_, [socket = socket_, text = std::move(message)]() {
      if (auto live = socket.lock()) live->Send(text);
    });
  }
  void SendAudio(std::string record) override {
    boost::asio::post(*io_, [socket = socket_, bytes = std::move(record)]() {
      if (auto live = socket.lock()) live->SendAudio(bytes);
    });
  }
  void SendOutput(uint32_t embed, std::string message) override {
    boost::asio::post(*io_, [socket = socket_, embed,
                             text = std::move(message)]() {
      if (auto live = socket.lock()) live->SendOutput(embed, text);
    });
  }

 private:
  boost::asio::io_context* io_;
  std::weak_ptr<PageSocket> socket_;
};

// The limits the page library keeps to, from the constants the host
// enforces them with.
Json ProtocolLimits() {
  return Json{
      {"messageBytes", PageSocket::kMaxMessageBytes},
      {"embedsPerSocket", PageSocket::kMaxEmbeds},
      {"frameSide", kMaxImageDimension},
      // A frame's pixels are within the module's pixel memory.
      {"framePixels", kMaxModuleMemoryBytes / 4},
      {"framesAhead", kMaxFramesAhead},
      {"audioFrames", kMaxAudioFrameCount},
  };
}
}  // namespace

PageSocket::PageSocket(beast::tcp_stream stream,
                       const PageSocketContext& context, std::string token,
                       std::shared_ptr<FrameStream> frames,
                       std::shared_ptr<void> connection_slot)
    : socket_(std::move(stream)),
      context_(context),
      token_(std::move(token)),
      frames_(std::move(frames)),
      connection_slot_(std::move(connection_slot)) {}

PageSocket::~PageSocket() = default;

void PageSocket::Accept(const http::request<http::string_body>& request) {
  link_ = std::make_shared<SocketLink>(context_.io, weak_from_this());
  beast::get_lowest_layer(socket_).expires_never();
  // Small messages go out at once: a page waits for each reply.
  beast::error_code ignored;
  beast::get_lowest_layer(socket_).socket().set_option(
      boost::asio::ip::tcp::no_delay(true), ignored);
  websocket::stream_base::timeout timeouts =
      websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.keep_alive_pings = true;
  socket_.set_option(timeouts);
  socket_.read_message_max(kMaxMessageBytes);
  socket_.text(true);
  socket_.async_accept(
      request, [self = shared_from_this()](beast::error_code error) {
        if (error) {
          self->Closed();
          return;
        }
        Json modules = Json::array();
        for (const std::string& name : self->context_.modules->Names()) {
          modules.push_back(name);
        }
        self->Send(DumpMessage(Json{{"op", "hello"},
                                    {"frames", "/vesk/frames/" + self->token_},
                                    {"modules", modules},
                                    {"limits", ProtocolLimits()}}));
        self->Read();
      });
}

void PageSocket::Read() {
  socket_.async_read(
      buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
        if (error) {
          self->Closed();
          return;
        }
        if (!self->socket_.got_text()) {
          self->buffer_.consume(self->buffer_.size());
          self->SendError("binary messages are not understood");
        } else {
          std::string text = beast::buffers_to_string(self->buffer_.data());
          self->buffer_.consume(self->buffer_.size());
          self->Dispatch(text);
        }
        if (!self->closed_) self->Read();
      });
}

void PageSocket::SendError(const std::string& text) {
  Send(DumpMessage(Json{{"op", "error"}, {"message", text}}));
}

void PageSocket::Dispatch(const std::string& text) {
  // Values are flat; a message nested deeper than this is refused before
  // anything walks it recursively (a copy would exhaust the stack). Parsed
  // values take several times their text in memory, so their number is
  // bounded too.
  constexpr int kMaxDepth = 16;
  constexpr size_t kMaxValues = 65536;
  const JsonShape shape = MeasureJson(text);
  if (shape.depth > kMaxDepth) {
    SendError("a message nested too deeply");
    return;
  }
  if (shape.values > kMaxValues) {
    SendError("a message with more than " + std::to_string(kMaxValues) +
              " values");
    return;
  }
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    SendError("a message that is not a JSON object");
    return;
  }
  try {
    Route(message, text.size());
  } catch (const std::exception& error) {
    // Every field is checked before use; this is the last line of defence
    // against a message shape no check foresaw.
    SendError(std::string("a message the host cannot read: ") + error.what());
  }
}

void PageSocket::Route(const Json& json, size_t size) {
  PageMessage message;
  std::string error;
  if (!DecodePageMessage(json, &message, &error)) {
    SendError(error);
    return;
  }
  if (message.op == PageOp::kEmbed) {
    HandleEmbed(message);
    return;
  }
  if (message.op == PageOp::kUnknown) {
    SendError("unknown op " + QuotedPageText(message.op_name));
    return;
  }
  const int64_t id = message.embed;
  auto embed = message.has_embed ? embeds_.find(id) : embeds_.end();
  const bool is_object = message.op == PageOp::kObject && message.has_seq;
  if (embed == embeds_.end()) {
    // A closed embed's late messages (acks of frames in flight) need no
    // answer beyond a failed reply.
    bool closed = message.has_embed && closed_embeds_.count(id) != 0;
    if (is_object) {
      Send(DumpMessage(Json{
          {"op", "reply"},
          {"embed", message.has_embed ? Json(id) : Json()},
          {"seq", message.seq},
          {"failure", closed ? "the embed was closed" : "no such embed"}}));
    } else if (!closed && message.op != PageOp::kClose) {
      // Closing an embed the host refused (or never had) leaves nothing
      // to close and needs no answer.
      SendError(message.op_name + " for no known embed");
    }
    return;
  }
  if (message.op == PageOp::kPageReply) {
    embed->second.embed->DeliverPageReply(std::move(message));
    return;
  }
  if (message.op == PageOp::kClose) {
    CloseEmbed(id);
    return;
  }
  if (message.op == PageOp::kInput || message.op == PageOp::kFocus) {
    embed->second.embed->PostInput(message);
    return;
  }
  const std::string op_name = message.op_name;
  const int64_t seq = message.seq;
  if (!embed->second.embed->Post(std::move(message), size)) {
    if (is_object) {
      Send(DumpMessage(Json{{"op", "reply"},
                            {"embed", id},
                            {"seq", seq},
                            {"failure", "too many requests are waiting"}}));
    } else {
      SendError(op_name + " refused: too many messages are waiting");
    }
  }
}

void PageSocket::HandleEmbed(const PageMessage& message) {
  if (!message.has_embed) {
    SendError("embed needs an embed id in 0..2147483647");
    return;
  }
  const int64_t id = message.embed;
  auto failed = [&](const std::string& why) {
    Send(DumpMessage(
        Json{{"op", "embedFailed"}, {"embed", id}, {"message", why}}));
  };
  if (embeds_.count(id) != 0 || closed_embeds_.count(id) != 0) {
    return failed("embed id in use");
  }
  if (embeds_.size() + closed_embeds_.size() >= kMaxEmbeds) {
    return failed("too many embeds on one page (at most " +
                  std::to_string(kMaxEmbeds) + ")");
  }
  if (!message.fault.empty()) return failed(message.fault);
  EmbedConfig config = context_.embed_defaults;
  config.id = message.embed;
  if (!context_.modules->Find(message.module, &config.module_path)) {
    return failed("unknown module " + QuotedPageText(message.module));
  }
  config.module_name = message.module;
  config.attributes = message.attributes;
  config.width = message.width;
  config.height = message.height;
  config.frames_ahead = message.frames_ahead;
  ParsedUrl page;
  std::string why;
  if (!message.has_page_url) {
    config.url_access.page_url = context_.page_origin + "/";
  } else if (!ParseAbsoluteUrl(message.page_url, &page, &why) ||
             page.Origin() != context_.page_origin) {
    return failed("pageUrl must be an http URL on the page's origin " +
                  context_.page_origin);
  } else {
    config.url_access.page_url = page.Spec();
  }
  std::shared_ptr<EmbedSlots::Slot> slot = context_.embed_slots->Take(&why);
  if (!slot) return failed(why);
  // The slot is open until the embed is closed, and counts as ending until
  // the embed is gone, its module with it.
  std::shared_ptr<Embed> embed(new Embed(config, link_, frames_),
                               [slot](Embed* ended) { delete ended; });
  try {
    embed->Start();
  } catch (const std::system_error&) {
    // No thread to be had: the embed never runs, and its slot goes back.
    return failed("the host cannot start another embed now");
  }
  embeds_[id] = OpenEmbed{embed, slot};
}

void PageSocket::CloseEmbed(int64_t id) {
  auto found = embeds_.find(id);
  if (found == embeds_.end()) return;
  found->second.slot->Close();
  context_.reaper->Adopt(std::move(found->second.embed));
  embeds_.erase(found);
  closed_embeds_.insert(id);
}

void PageSocket::SendAudio(std::string record) {
  // Late sound is no use: a page that falls behind loses audio, not its
  // socket.
  if (closed_ || outbox_bytes_ > kMaxQueuedAudioBytes) return;
  outbox_bytes_ += record.size();
  outbox_.push_back(Outgoing{std::move(record), true});
  if (!writing_) WriteNext();
}

void PageSocket::SendOutput(uint32_t embed, std::string message) {
  if (closed_) return;
  if (outbox_bytes_ > kMaxQueuedOutputBytes) {
    ++dropped_output_[embed];
    return;
  }
  auto dropped = dropped_output_.find(embed);
  if (dropped != dropped_output_.end()) {
    const uint64_t count = dropped->second;
    dropped_output_.erase(dropped);
    Send(DumpMessage(OutputMessage(
        embed, OutputLineSource::kHost,
        "... " + GroupedCount(count) +
            (count == 1 ? " line" : " lines") +
            " of output dropped: the page did not read them in time")));
  }
  Send(std::move(message));
}

size_t PageSocket::RestartEmbedsOf(const std::string& path) {
  size_t count = 0;
  for (auto& entry : embeds_) {
    if (entry.second.embed->module_path() != path) continue;
    entry.second.embed->RestartChangedModule();
    ++count;
  }
  return count;
}

void PageSocket::Send(std::string message) {
  if (closed_) return;
  outbox_bytes_ += message.size();
  outbox_.push_back(Outgoing{std::move(message), false});
  if (outbox_bytes_ > kMaxQueuedBytes) {
    // The page does not read what it is sent.
    Close();
    return;
  }
  if (!writing_) WriteNext();
}

void PageSocket::WriteNext() {
  if (closed_ || outbox_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  socket_.binary(outbox_.front().binary);
  socket_.async_write(
      boost::asio::buffer(outbox_.front().bytes),
      [self = shared_from_this()](beast::error_code error, size_t) {
        if (self->closed_) return;
        if (error) {
          self->Closed();
          return;
        }
        self->outbox_bytes_ -= self->outbox_.front().bytes.size();
        self->outbox_.pop_front();
        self->WriteNext();
      });
}

void PageSocket::Close() { Closed(); }

void PageSocket::Closed() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  beast::get_lowest_layer(socket_).socket().shutdown(
      boost::asio::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(socket_).socket().close(ignored);
  // A write still under way keeps its bytes until its handler runs.
  while (outbox_.size() > (writing_ ? 1u : 0u)) outbox_.pop_back();
  outbox_bytes_ = 0;
  for (auto& entry : embeds_) {
    entry.second.slot->Close();
    context_.reaper->Adopt(std::move(entry.second.embed));
  }
  embeds_.clear();
  connection_slot_.reset();
  frames_->Close();
  if (context_.on_closed) context_.on_closed(token_);
}

}  // namespace vesk_host
