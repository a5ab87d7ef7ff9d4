// Test helpers for the web host: a server on a thread, a plain HTTP GET,
// a page socket client and a frame stream reader, all blocking with a
// receive timeout so that a host that never answers fails the test instead
// of hanging it.
#ifndef HOST_TESTING_WEB_TEST_CLIENT_H_
#define HOST_TESTING_WEB_TEST_CLIENT_H_

#include <doctest/doctest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/protocol/json_var.h"
#include "host/server/web_server.h"

namespace vesk_host {
namespace web_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

inline std::string BinDir() {
  const char* dir = getenv("VESK_BIN_DIR");
  return dir ? dir : ".";
}

// Reads on |socket| fail after |seconds| without data.
inline void SetReceiveTimeout(tcp::socket& socket, int seconds) {
  struct timeval limit = {seconds, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit,
             sizeof(limit));
}

// True once no process |pid| exists any more (waits up to 20 s).
inline bool ProcessGone(int pid) {
  for (int i = 0; i < 400; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A private temporary web folder with an index page, removed at the end.
class WebFolder {
 public:
  WebFolder() {
    char pattern[] = "/tmp/vesk-web-XXXXXX";
    REQUIRE(mkdtemp(pattern) != nullptr);
    base_ = pattern;
    root_ = base_ + "/web";
    REQUIRE(mkdir(root_.c_str(), 0700) == 0);
    Write("web/index.html", "<p>index</p>");
  }
  ~WebFolder() {
    std::string command = "rm -rf '" + base_ + "'";
    CHECK(system(command.c_str()) == 0);
  }
  const std::string& base() const { return base_; }
  const std::string& root() const { return root_; }
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(base_ + "/" + relative) << text;
  }

 private:
  std::string base_;
  std::string root_;
};

// A WebServer on 127.0.0.1 with a free port, served on its own thread.
class TestServer {
 public:
  // |adjust| changes the options before the server starts.
  explicit TestServer(
      const std::string& root, size_t max_embeds = 64,
      const std::function<void(WebServerOptions*)>& adjust = nullptr) {
    WebServerOptions options;
    options.max_embeds = max_embeds;
    options.port = 0;
    options.web_root = root;
    options.modules = ModuleRegistry::WithBuiltIns(BinDir());
    options.modules.Set("pages", BinDir() + "/page_object_test_module");
    options.modules.Set("missing", BinDir() + "/no_such_module");
    options.embed_defaults.page_reply_timeout_ms = 10000;
    if (adjust) adjust(&options);
    server_.reset(new WebServer(options));
    std::string error;
    REQUIRE_MESSAGE(server_->Listen(&error), error);
    thread_ = std::thread([this] { server_->Run(); });
  }
  ~TestServer() {
    server_->Stop();
    thread_.join();
  }
  uint16_t port() const { return server_->port(); }
  std::string origin() const {
    return "http://127.0.0.1:" + std::to_string(port());
  }

 private:
  std::unique_ptr<WebServer> server_;
  std::thread thread_;
};

struct HttpResult {
  int status = 0;
  std::string body;
};

// GET |target| as it is (no normalisation on the way) with |host| in the
// Host header.
inline HttpResult GetWithHost(uint16_t port, const std::string& target,
                              const std::string& host) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  SetReceiveTimeout(socket, 20);
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, host);
  request.keep_alive(false);
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  beast::error_code error;
  http::read(socket, buffer, response, error);
  HttpResult result;
  if (!error) {
    result.status = static_cast<int>(response.result_int());
    result.body = response.body();
  }
  return result;
}

// GET |target| with the server's own Host.
inline HttpResult Get(uint16_t port, const std::string& target) {
  return GetWithHost(port, target, "127.0.0.1:" + std::to_string(port));
}

// A page's control socket.
class TestPage {
 public:
  TestPage() : socket_(io_) {}

  // Connects with |origin| in the handshake; false when the host refuses.
  // A |receive_buffer| other than 0 sets the socket's receive buffer (and
  // so stops it from growing), for a page that does not read.
  bool Connect(uint16_t port, const std::string& origin,
               int receive_buffer = 0) {
    tcp::socket& raw = socket_.next_layer();
    if (receive_buffer != 0) {
      raw.open(tcp::v4());
      raw.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    }
    raw.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    raw.set_option(tcp::no_delay(true));
    SetReceiveTimeout(raw, 20);
    socket_.set_option(
        websocket::stream_base::decorator([origin](websocket::request_type& r) {
          r.set(http::field::origin, origin);
        }));
    beast::error_code error;
    socket_.handshake("127.0.0.1:" + std::to_string(port), "/vesk/socket",
                      error);
    return !error;
  }

  bool SendText(const std::string& text) {
    beast::error_code error;
    socket_.text(true);
    socket_.write(asio::buffer(text), error);
    return !error;
  }
  bool Send(const Json& message) { return SendText(message.dump()); }

  // The next message; a discarded value when the socket fails or closes, or
  // when nothing arrives within 20 s (the socket is closed then), so that a
  // missing message fails the test instead of hanging it. The read runs on
  // the test's own io_context because a blocking read ignores the socket's
  // receive timeout.
  Json Next() {
    std::string bytes;
    bool binary = false;
    if (!NextMessage(&bytes, &binary)) return Json(Json::value_t::discarded);
    return Json::parse(bytes, nullptr, false);
  }
  // The next message as it came, text or binary (|binary| says which);
  // false as Next() gives a discarded value.
  bool NextMessage(std::string* bytes, bool* binary) {
    beast::flat_buffer buffer;
    beast::error_code error;
    bool done = false;
    socket_.async_read(buffer, [&](beast::error_code e, size_t) {
      error = e;
      done = true;
    });
    io_.restart();
    io_.run_for(std::chrono::seconds(20));
    if (!done) {
      beast::error_code ignored;
      socket_.next_layer().close(ignored);
      io_.restart();
      io_.run();
      return false;
    }
    if (error) return false;
    *bytes = beast::buffers_to_string(buffer.data());
    *binary = socket_.got_binary();
    return true;
  }
  // The next message with |op|, skipping others (kept in skipped()).
  Json NextOf(const std::string& op) {
    for (;;) {
      Json message = Next();
      if (message.is_discarded()) return message;
      if (message.value("op", "") == op) return message;
      skipped_.push_back(message);
    }
  }
  const std::vector<Json>& skipped() const { return skipped_; }

  void Close() {
    beast::error_code ignored;
    socket_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    socket_.next_layer().close(ignored);
  }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> socket_;
  std::vector<Json> skipped_;
};

// A page's embed message for |module| with a view of |width| x |height|.
inline Json EmbedMessage(int embed, const std::string& module, int width,
                         int height) {
  return Json{{"op", "embed"},    {"embed", embed},
              {"module", module}, {"attributes", Json::object()},
              {"width", width},   {"height", height}};
}

// A page's call of |method| with |args| on the module object |object|.
inline Json CallMessage(int embed, int seq, const Json& object,
                        const std::string& method, const Json& args) {
  return Json{{"op", "object"},   {"embed", embed},   {"seq", seq},
              {"object", object}, {"action", "call"}, {"name", method},
              {"args", args}};
}

struct FrameRecord {
  uint32_t magic = 0, embed = 0, seq = 0, width = 0, height = 0, byte_count = 0;
  std::vector<uint8_t> pixels;
};

// A frame stream's reader.
class TestFrames {
 public:
  TestFrames() : socket_(io_) {}
  // Requests |path|; the HTTP status of the answer (0 when none).
  int Open(uint16_t port, const std::string& path) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    SetReceiveTimeout(socket_, 20);
    std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\n\r\n";
    asio::write(socket_, asio::buffer(request));
    beast::error_code error;
    asio::read_until(socket_, buffer_, "\r\n\r\n", error);
    if (error) return 0;
    std::string head(asio::buffers_begin(buffer_.data()),
                     asio::buffers_end(buffer_.data()));
    size_t end = head.find("\r\n\r\n");
    buffer_.consume(end + 4);
    if (head.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
    return std::atoi(head.c_str() + 9);
  }
  bool Read(FrameRecord* record) {
    uint8_t head[24];
    if (!ReadBytes(head, sizeof(head))) return false;
    uint32_t* fields[] = {&record->magic, &record->embed,  &record->seq,
                          &record->width, &record->height, &record->byte_count};
    for (int i = 0; i < 6; ++i) std::memcpy(fields[i], head + 4 * i, 4);
    if (record->byte_count > (64u << 20)) return false;
    record->pixels.resize(record->byte_count);
    return ReadBytes(record->pixels.data(), record->pixels.size());
  }

 private:
  bool ReadBytes(uint8_t* out, size_t count) {
    size_t from_buffer = std::min(count, buffer_.size());
    asio::buffer_copy(asio::buffer(out, from_buffer), buffer_.data());
    buffer_.consume(from_buffer);
    beast::error_code error;
    asio::read(socket_, asio::buffer(out + from_buffer, count - from_buffer),
               error);
    return !error;
  }

  asio::io_context io_;
  tcp::socket socket_;
  asio::streambuf buffer_;
};

}  // namespace web_test
}  // namespace vesk_host

#endif  // HOST_TESTING_WEB_TEST_CLIENT_H_
