// The web host under floods of one client: connections held half-open
// from one address, requests that trickle in, requests for a foreign Host,
// page input quoted back, pages that never read, files cut short while
// they are served, and embeds opened and closed in a row.
#include <arpa/inet.h>
#include <doctest/doctest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/server/own_authority.h"
#include "host/server/page_socket.h"
#include "host/testing/web_test_client.h"

namespace vesk_host {
namespace {

using namespace web_test;

// A TCP connection from |from| to 127.0.0.1:|port|, with plain blocking
// calls (reads time out after 20 s).
class RawConnection {
 public:
  RawConnection(const char* from, uint16_t port) {
    desc_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    REQUIRE(desc_ >= 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    REQUIRE(inet_pton(AF_INET, from, &local.sin_addr) == 1);
    REQUIRE(bind(desc_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) ==
            0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    REQUIRE(connect(desc_, reinterpret_cast<sockaddr*>(&server),
                    sizeof(server)) == 0);
    struct timeval limit = {20, 0};
    setsockopt(desc_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  ~RawConnection() { close(desc_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Write(const std::string& bytes) {
    return send(desc_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Everything until the server closes (or 20 s pass without data).
  std::string ReadAll() {
    std::string all;
    char chunk[65536];
    ssize_t n;
    while ((n = recv(desc_, chunk, sizeof(chunk), 0)) > 0) all.append(chunk, n);
    ended_by_server_ = n == 0;
    return all;
  }
  // Whether the last ReadAll ended because the server closed.
  bool ended_by_server() const { return ended_by_server_; }
  // True when the server has closed the connection (looks without
  // waiting).
  bool ClosedByServer() {
    char byte;
    ssize_t n = recv(desc_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  int desc() const { return desc_; }

 private:
  int desc_ = -1;
  bool ended_by_server_ = false;
};

std::string HostOf(uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

TEST_CASE("connections held half-open from other addresses starve no other") {
  WebFolder folder;
  TestServer server(folder.root());
  const std::string partial_head =
      "GET / HTTP/1.1\r\nHost: " + HostOf(server.port()) + "\r\n";
  // 300 from one address, and 70 from each of four more loopback
  // addresses (any local process may use any of 127.0.0.0/8).
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (int i = 0; i < 300; ++i) {
    flood.emplace_back(new RawConnection("127.0.0.2", server.port()));
    flood.back()->Write(partial_head);
  }
  for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5",
                              "127.0.1.1"}) {
    for (int i = 0; i < 70; ++i) {
      flood.emplace_back(new RawConnection(address, server.port()));
      flood.back()->Write(partial_head);
    }
  }
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    HttpResult index = Get(server.port(), "/");
    auto took = std::chrono::steady_clock::now() - start;
    CHECK(index.status == 200);
    CHECK(took < std::chrono::seconds(2));
  }
  // The flooding address itself has used up its slots.
  RawConnection more("127.0.0.2", server.port());
  more.Write(partial_head + "\r\n");
  CHECK(more.ReadAll().empty());
}

TEST_CASE("a request that does not arrive in time loses its connection") {
  WebFolder folder;
  TestServer server(folder.root(), 64, [](WebServerOptions* options) {
    options->request_head_timeout_ms = 1000;
  });
  // Sent a byte at a time, the head never ends; the deadline is the whole
  // request's, so trickling bytes do not keep the connection.
  RawConnection trickle("127.0.0.1", server.port());
  REQUIRE(trickle.Write("GET / HTTP/1.1\r\nHost: " + HostOf(server.port()) +
                        "\r\nX-Slow: "));
  bool closed = false;
  for (int i = 0; i < 100 && !closed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    closed = !trickle.Write("x") || trickle.ClosedByServer();
  }
  CHECK(closed);
  // Idle after the connection's first request, too.
  RawConnection idle("127.0.0.1", server.port());
  REQUIRE(idle.Write("GET / HTTP/1.1\r\nHost: " + HostOf(server.port()) +
                     "\r\n\r\n"));
  std::string answer = idle.ReadAll();
  CHECK(answer.rfind("HTTP/1.1 200", 0) == 0);
  CHECK(idle.ended_by_server());
}

TEST_CASE("a request for a Host that is not the server's is refused") {
  WebFolder folder;
  TestServer server(folder.root());
  const std::string port = std::to_string(server.port());
  const struct {
    std::string host;
    int status;
  } kCases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"evil.example:" + port, 421},
      {"evil.example", 421},
      {"127.0.0.1", 421},  // the port may be left out only for port 80
      {"127.0.0.1:1", 421},
      {"127.0.0.1:0" + port, 421},
      {"127.0.0.1:" + port + ".evil.example", 421},
      {"127.0.0.1.evil.example:" + port, 421},
      {"[::1]:" + port, 421},  // not listening on IPv6
      {"", 421},
  };
  for (const auto& item : kCases) {
    CAPTURE(item.host);
    HttpResult result = GetWithHost(server.port(), "/", item.host);
    CHECK(result.status == item.status);
    if (item.status == 421) {
      CHECK(result.body.find("answers only to") != std::string::npos);
      CHECK(result.body.size() < 200);
    }
  }
  // A page socket's upgrade too, whatever its Origin says.
  RawConnection upgrade("127.0.0.1", server.port());
  REQUIRE(upgrade.Write("GET /vesk/socket HTTP/1.1\r\nHost: evil.example:" +
                        port + "\r\nOrigin: http://127.0.0.1:" + port +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n"));
  CHECK(upgrade.ReadAll().rfind("HTTP/1.1 421", 0) == 0);
  // Two Host headers, ours first: a proxy in front might read the other.
  RawConnection doubled("127.0.0.1", server.port());
  REQUIRE(doubled.Write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                        "\r\nHost: evil.example\r\nConnection: close\r\n\r\n"));
  CHECK(doubled.ReadAll().rfind("HTTP/1.1 421", 0) == 0);
}

TEST_CASE("the server's own names by listen address and port") {
  namespace ip = boost::asio::ip;
  const struct {
    const char* listen;
    uint16_t port;
    const char* authority;
    bool own;
  } kCases[] = {
      {"127.0.0.1", 8080, "127.0.0.1:8080", true},
      {"127.0.0.1", 8080, "localhost:8080", true},
      {"127.0.0.1", 8080, "127.0.0.1", false},
      {"127.0.0.1", 80, "127.0.0.1", true},
      {"127.0.0.1", 80, "localhost", true},
      {"127.0.0.1", 80, "localhost:80", true},
      {"127.0.0.1", 80, "localhost:", false},
      {"127.0.0.1", 8080, "[::1]:8080", false},
      {"::1", 8080, "[::1]:8080", true},
      {"::1", 8080, "localhost:8080", true},
      {"::1", 8080, "::1:8080", false},
      {"::1", 80, "[::1]", true},
      {"192.168.1.5", 8080, "192.168.1.5:8080", true},
      {"192.168.1.5", 8080, "localhost:8080", false},
      {"192.168.1.5", 8080, "127.0.0.1:8080", false},
      {"0.0.0.0", 8080, "127.0.0.1:8080", true},
      {"0.0.0.0", 8080, "localhost:8080", true},
      {"::", 8080, "[::1]:8080", true},
      {"0.0.0.0", 8080, "rebound.example:8080", false},
  };
  for (const auto& item : kCases) {
    CAPTURE(item.listen);
    CAPTURE(item.port);
    CAPTURE(item.authority);
    std::vector<std::string> names = OwnNames(ip::make_address(item.listen));
    CHECK(IsOwnAuthority(item.authority, names, item.port) == item.own);
  }
}

TEST_CASE("page input quoted in a reply is cut and escaped") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin()));
  REQUIRE(page.Next()["op"] == "hello");
  const std::string huge(900000, 'a');
  const Json kMessages[] = {
      Json{{"op", huge}},
      Json{{"op", "embed"}, {"embed", 1}, {"module", huge}},
      Json{{"op", "embed"},
           {"embed", 2},
           {"module", "particle"},
           {"attributes", Json{{huge, 1}}},
           {"width", 1},
           {"height", 1}},
      Json{{"op", "object"}, {"embed", huge}, {"seq", 1}},
  };
  for (const Json& message : kMessages) {
    REQUIRE(page.Send(message));
    Json answer = page.Next();
    REQUIRE_FALSE(answer.is_discarded());
    CHECK(answer.dump().size() < 400);
  }
  // Control characters and bytes that are not text come back escaped.
  REQUIRE(page.SendText("{\"op\":\"\\u001b[2J\\u0000\\u00e9\"}"));
  Json escaped = page.Next();
  CHECK(escaped["message"] == "unknown op \"\\x1b[2J\\x00\\xc3\\xa9\"");
}

TEST_CASE("messages too deep or with too many values are refused unparsed") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin()));
  REQUIRE(page.Next()["op"] == "hello");
  // A megabyte of empty objects in one array: the shape the JSON library's
  // callback parser takes seconds over, holding the server's one thread.
  std::string objects = "{\"op\":\"x\",\"x\":[{}";
  while (objects.size() < (1u << 20) - 8) objects += ",{}";
  objects += "]}";
  struct Case {
    std::string text;
    const char* error;
  };
  const Case kCases[] = {
      {objects, "a message with more than 65536 values"},
      {std::string(17, '[') + std::string(17, ']'),
       "a message nested too deeply"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.error);
    REQUIRE(page.SendText(c.text));
    Json answer = page.Next();
    CHECK(answer["message"] == c.error);
  }
  // The server goes on serving.
  CHECK(Get(server.port(), "/").status == 200);
}

TEST_CASE("a page that never reads loses its socket, not the host's memory") {
  WebFolder folder;
  TestServer server(folder.root());
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin(), 4096));
  // Each message draws an error several hundred bytes long (the unknown op,
  // escaped); the page reads none of them. Once the replies waiting for it
  // pass the limit, the host closes the socket and the page's writes fail.
  const std::string message =
      Json{{"op", std::string(PageSocket::kMaxQuotedBytes, '\x01')}}.dump();
  bool lost = false;
  const size_t kEnough = 40 * (PageSocket::kMaxQueuedBytes / 256);
  for (size_t i = 0; i < kEnough && !lost; ++i) {
    lost = !page.SendText(message);
  }
  CHECK(lost);
  CHECK(Get(server.port(), "/").status == 200);
}

TEST_CASE("a static file goes out in pieces and a cut short one fails") {
  WebFolder folder;
  const std::string path = folder.root() + "/big.bin";
  constexpr off_t kSize = 32 << 20;
  {
    int desc = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    REQUIRE(desc >= 0);
    REQUIRE(ftruncate(desc, kSize) == 0);
    close(desc);
  }
  TestServer server(folder.root());
  const std::string request =
      "GET /big.bin HTTP/1.1\r\nHost: " + HostOf(server.port()) +
      "\r\nConnection: close\r\n\r\n";
  auto body_of = [](const std::string& response) {
    size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? 0 : response.size() - end - 4;
  };
  {
    RawConnection whole("127.0.0.1", server.port());
    REQUIRE(whole.Write(request));
    std::string response = whole.ReadAll();
    CHECK(response.rfind("HTTP/1.1 200", 0) == 0);
    CHECK(response.find("Content-Length: " + std::to_string(kSize)) !=
          std::string::npos);
    CHECK(body_of(response) == static_cast<size_t>(kSize));
  }
  // The file shrinks while it is sent: the response ends early, with the
  // connection, instead of looking complete.
  // (What the server has read ahead fits in the sockets' buffers, a few
  // MiB, far less than the file.)
  RawConnection cut("127.0.0.1", server.port());
  REQUIRE(cut.Write(request));
  std::string start(65536, '\0');
  ssize_t got = recv(cut.desc(), &start[0], start.size(), MSG_WAITALL);
  REQUIRE(got == static_cast<ssize_t>(start.size()));
  REQUIRE(truncate(path.c_str(), 0) == 0);
  std::string response = start + cut.ReadAll();
  CHECK(response.rfind("HTTP/1.1 200", 0) == 0);
  CHECK(response.find("Content-Length: " + std::to_string(kSize)) !=
        std::string::npos);
  CHECK(cut.ended_by_server());
  CHECK(body_of(response) < static_cast<size_t>(kSize));
}

Json EmbedMessage(int embed) {
  return Json{{"op", "embed"},        {"embed", embed},
              {"module", "particle"}, {"attributes", Json::object()},
              {"width", 4},           {"height", 4}};
}

TEST_CASE("a closed embed gives its slot back at once") {
  WebFolder folder;
  TestServer server(folder.root(), 1);
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin()));
  REQUIRE(page.Next()["op"] == "hello");
  REQUIRE(page.Send(EmbedMessage(1)));
  REQUIRE(page.NextOf("embedded")["embed"] == 1);
  REQUIRE(page.Send(Json{{"op", "close"}, {"embed", 1}}));
  // No wait for the module's end: the next embed takes the slot.
  REQUIRE(page.Send(EmbedMessage(2)));
  CHECK(page.NextOf("embedded")["embed"] == 2);
  bool exited = false;
  for (const Json& message : page.skipped()) {
    exited = exited || (message["op"] == "exit" && message["embed"] == 1);
  }
  if (!exited) CHECK(page.NextOf("exit")["embed"] == 1);
  // The closed embed's id stays taken; its messages get no answer but a
  // failed reply.
  REQUIRE(page.Send(EmbedMessage(1)));
  CHECK(page.NextOf("embedFailed")["message"] == "embed id in use");
  REQUIRE(page.Send(Json{{"op", "object"},
                         {"embed", 1},
                         {"seq", 5},
                         {"object", "1"},
                         {"action", "get"}}));
  CHECK(page.NextOf("reply")["failure"] == "the embed was closed");
  // The open one still holds the only slot.
  REQUIRE(page.Send(EmbedMessage(3)));
  CHECK(page.NextOf("embedFailed")["message"].get<std::string>().find(
            "too many") != std::string::npos);
  // The page closes every embed it asked for, refused ones too: a close of
  // an embed the host never had needs no answer.
  REQUIRE(page.Send(Json{{"op", "close"}, {"embed", 3}}));
  REQUIRE(page.Send(Json{{"op", "object"},
                         {"embed", 3},
                         {"seq", 6},
                         {"object", "1"},
                         {"action", "get"}}));
  CHECK(page.NextOf("reply")["failure"] == "no such embed");
  for (const Json& message : page.skipped()) CHECK(message["op"] != "error");
}

TEST_CASE("modules of closed embeds still ending are bounded") {
  WebFolder folder;
  TestServer server(folder.root(), 1, [](WebServerOptions* options) {
    options->max_ending_embeds = 0;
  });
  TestPage page;
  REQUIRE(page.Connect(server.port(), server.origin()));
  REQUIRE(page.Next()["op"] == "hello");
  REQUIRE(page.Send(EmbedMessage(1)));
  REQUIRE(page.NextOf("embedded")["embed"] == 1);
  REQUIRE(page.Send(Json{{"op", "close"}, {"embed", 1}}));
  // Room comes back once the module has ended.
  bool embedded = false;
  for (int attempt = 2; attempt < 400 && !embedded; ++attempt) {
    REQUIRE(page.Send(EmbedMessage(attempt % 14 + 2)));
    Json answer = page.Next();
    // The closed module's last output lines and its exit report come too.
    while (answer["op"] == "exit" || answer["op"] == "output") {
      answer = page.Next();
    }
    embedded = answer["op"] == "embedded";
    if (!embedded) {
      REQUIRE(answer["op"] == "embedFailed");
      CHECK(answer["message"].get<std::string>().find("shutting down") !=
            std::string::npos);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  CHECK(embedded);
}

}  // namespace
}  // namespace vesk_host
