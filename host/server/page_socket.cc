// The page socket: handshake, message dispatch, the outgoing queue (text
// messages and binary audio records).
#include "host/server/page_socket.h"

#include <boost/asio/post.hpp>

#include <system_error>

#include "host/server/json_shape.h"
#include "host/base/limits.h"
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

 private:
  boost::asio::io_context* io_;
  std::weak_ptr<PageSocket> socket_;
};

const Json& Field(const Json& message, const char* name) {
  static const Json kNull;
  auto found = message.find(name);
  return found == message.end() ? kNull : *found;
}

bool IntField(const Json& message, const char* name, int64_t low, int64_t high,
              int64_t* value) {
  const Json& field = Field(message, name);
  if (!field.is_number_integer()) return false;
  if (field.is_number_unsigned() &&
      field.get<uint64_t>() > static_cast<uint64_t>(high)) {
    return false;
  }
  int64_t number = field.get<int64_t>();
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

// |text| from the page, quoted for an error message: cut and escaped.
std::string Quoted(const std::string& text) {
  const size_t limit = PageSocket::kMaxQuotedBytes;
  std::string quoted = "\"" + EscapeForTerminal(text.substr(0, limit));
  return quoted + (text.size() > limit ? "...\"" : "\"");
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
                                    {"modules", modules}}));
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

void PageSocket::Route(Json& message, size_t size) {
  const Json& op_json = Field(message, "op");
  if (!op_json.is_string()) {
    SendError("a message without an op");
    return;
  }
  const std::string op = op_json.get<std::string>();
  if (op == "embed") {
    HandleEmbed(message);
    return;
  }
  bool known = op == "view" || op == "object" || op == "receiving" ||
               op == "drawn" || op == "presented" || op == "restart" ||
               op == "close" || op == "pageReply";
  if (!known) {
    SendError("unknown op " + Quoted(op));
    return;
  }
  int64_t id = 0;
  bool has_id = IntField(message, "embed", 0, INT32_MAX, &id);
  auto embed = has_id ? embeds_.find(id) : embeds_.end();
  bool is_object = op == "object" && Field(message, "seq").is_number_integer();
  if (embed == embeds_.end()) {
    // A closed embed's late messages (acks of frames in flight) need no
    // answer beyond a failed reply.
    bool closed = has_id && closed_embeds_.count(id) != 0;
    if (is_object) {
      Send(DumpMessage(Json{
          {"op", "reply"},
          {"embed", has_id ? Json(id) : Json()},
          {"seq", message["seq"]},
          {"failure", closed ? "the embed was closed" : "no such embed"}}));
    } else if (!closed) {
      SendError(op + " for no known embed");
    }
    return;
  }
  if (op == "pageReply") {
    embed->second.embed->DeliverPageReply(message);
    return;
  }
  if (op == "close") {
    CloseEmbed(id);
    return;
  }
  Json seq = Field(message, "seq");
  if (!embed->second.embed->Post(std::move(message), size)) {
    if (is_object) {
      Send(DumpMessage(Json{{"op", "reply"},
                            {"embed", id},
                            {"seq", seq},
                            {"failure", "too many requests are waiting"}}));
    } else {
      SendError(op + " refused: too many messages are waiting");
    }
  }
}

void PageSocket::HandleEmbed(const Json& message) {
  int64_t id = 0;
  if (!IntField(message, "embed", 0, INT32_MAX, &id)) {
    SendError("embed needs an embed id in 0..2147483647");
    return;
  }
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
  EmbedConfig config = context_.embed_defaults;
  config.id = static_cast<uint32_t>(id);
  const Json& module = Field(message, "module");
  if (!module.is_string() ||
      !context_.modules->Find(module.get<std::string>(), &config.module_path)) {
    return failed("unknown module" +
                  (module.is_string() ? " " + Quoted(module.get<std::string>())
                                      : std::string()));
  }
  config.module_name = module.get<std::string>();
  const Json& attributes = Field(message, "attributes");
  if (!attributes.is_null()) {
    if (!attributes.is_object() || attributes.size() > kMaxAttributes) {
      return failed("attributes must be an object of at most " +
                    std::to_string(kMaxAttributes) + " strings");
    }
    for (auto entry = attributes.begin(); entry != attributes.end(); ++entry) {
      // Names and values reach the module NUL-terminated.
      const std::string& name = entry.key();
      if (!entry.value().is_string() || name.empty() ||
          name.size() > kMaxAttributeBytes ||
          name.find('\0') != std::string::npos) {
        return failed("attribute " + Quoted(name) +
                      " is not a name with a string value");
      }
      const std::string& value = entry.value().get_ref<const std::string&>();
      if (value.size() > kMaxAttributeBytes ||
          value.find('\0') != std::string::npos) {
        return failed("attribute " + Quoted(name) +
                      " has a value too long or with a NUL");
      }
      config.attributes.emplace_back(name, value);
    }
  }
  int64_t width = 0, height = 0;
  if (!IntField(message, "width", 0, kMaxImageDimension, &width) ||
      !IntField(message, "height", 0, kMaxImageDimension, &height)) {
    return failed("width and height must be integers in 0.." +
                  std::to_string(kMaxImageDimension));
  }
  config.width = static_cast<int32_t>(width);
  config.height = static_cast<int32_t>(height);
  if (message.contains("framesAhead")) {
    int64_t ahead = 0;
    if (!IntField(message, "framesAhead", 0, kMaxFramesAhead, &ahead)) {
      return failed("framesAhead must be an integer in 0.." +
                    std::to_string(kMaxFramesAhead));
    }
    config.frames_ahead = static_cast<uint32_t>(ahead);
  }
  const Json& page_url = Field(message, "pageUrl");
  ParsedUrl page;
  std::string why;
  if (page_url.is_null()) {
    config.url_access.page_url = context_.page_origin + "/";
  } else if (!page_url.is_string() ||
             !ParseAbsoluteUrl(page_url.get<std::string>(), &page, &why) ||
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
