// The web server: listener, HTTP sessions, routing, shutdown.
#include "host/server/web_server.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/optional.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>

#include "host/module/launcher.h"
#include "host/base/text_escape.h"
#include "host/server/own_authority.h"
#include "host/server/page_socket.h"
#include "host/url/static_files.h"
#include "host/url/url_resolution.h"
#include "platform/scoped_descriptor.h"

namespace vesk_host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

// A request that goes over either limit fails to read, and OnRequest answers it with 400 and
// closes the connection.
constexpr size_t kMaxRequestHeadBytes = 8192;
constexpr size_t kMaxRequestBodyBytes = 4096;
// Files larger than this are not served.
constexpr off_t kMaxFileBytes = 64 << 20;
// A response's next piece must have gone out this long after the one
// before (a client that stops reading loses its connection).
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr char kSocketPath[] = "/vesk/socket";
constexpr char kFramesPrefix[] = "/vesk/frames/";
// The page library's files: /vesk.js and, beside it, the /vesk-NAME.js
// files it loads.
constexpr char kLibraryScript[] = "/vesk.js";
constexpr char kLibraryPartPrefix[] = "/vesk-";
constexpr char kLibraryPartSuffix[] = ".js";

// Decides which of the two roots RootFor picks. At least one character must stand between prefix
// and suffix: "/vesk-a.js" (10 characters, more than 6 + 3) matches, while "/vesk-.js" (9) does
// not. A second slash, as in "/vesk-a/b.js", rules a path out.
bool IsPageLibraryPath(const std::string& path) {
  if (path == kLibraryScript) return true;
  // sizeof of a character array counts the terminating NUL, hence the - 1 here and wherever
  // kFramesPrefix is measured.
  const size_t prefix = sizeof(kLibraryPartPrefix) - 1;
  const size_t suffix = sizeof(kLibraryPartSuffix) - 1;
  return path.size() > prefix + suffix &&
         path.compare(0, prefix, kLibraryPartPrefix) == 0 &&
         path.compare(path.size() - suffix, suffix, kLibraryPartSuffix) == 0 &&
         path.find('/', 1) == std::string::npos;
}

// 128 random bits as hex: the name of a frame stream, which only its page
// learns.
std::string RandomToken() {
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked for or fail when a signal interrupts it. The loop
  // goes on from what it has, so no byte of the token is left unset.
  while (got < sizeof(bytes)) {
    ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  // Each byte gives two digits, high half first (0xa7 becomes "a7"), so a token has 32 characters
  // and needs no escaping in a URL path.
  for (unsigned char byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 15]);
  }
  return token;
}

// Opens the regular file |path| (no symbolic link in its last component)
// for a body that reads it piece by piece as it is sent; false when it is
// not a regular file or larger than kMaxFileBytes.
bool OpenFile(const std::string& path, http::file_body::value_type* body) {
  vesk::ScopedDescriptor desc(
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!desc.valid()) return false;
  // The checks run on the open descriptor, not on the path, so the file examined is the very one
  // that is sent even if the path is replaced meanwhile.
  struct stat info;
  if (fstat(desc.desc(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > kMaxFileBytes) {
    return false;
  }
  beast::file file;
  file.native_handle(desc.Release());  // owned by |file| from here on
  beast::error_code error;
  body->reset(std::move(file), error);
  return !error;
}

// The address whose connection slots a peer uses: an IPv4 address (also
// when mapped into IPv6) or an IPv6 /64 network, which one client usually
// has whole.
std::string SlotAddress(asio::ip::address address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  if (address.is_v4()) {
    // Any local process may connect from any address of 127.0.0.0/8: all
    // but the one browsers use share one address's slots, so that a few of
    // them cannot take every slot.
    const asio::ip::address_v4 v4 = address.to_v4();
    if (v4.is_loopback() && v4 != asio::ip::address_v4::loopback()) {
      return "127.0.0.0/8";
    }
    return v4.to_string();
  }
  asio::ip::address_v6 v6 = address.to_v6();
  asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  // Clearing the last 8 of the 16 bytes leaves the network part: 2001:db8:1:2:3:4:5:6 becomes
  // "2001:db8:1:2::/64".
  for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace

// One HTTP connection: requests for files, or the upgrade to a page socket,
// or a frame stream, which take the connection over. Holds its connection
// slot until it ends (a page socket takes the slot over).
class WebServer::HttpSession
    : public std::enable_shared_from_this<WebServer::HttpSession> {
 public:
  HttpSession(WebServer* server, tcp::socket socket,
              std::unique_ptr<ConnectionSlots::Slot> slot)
      : server_(server), stream_(std::move(socket)), slot_(std::move(slot)) {}

  // The session must already be owned by a shared_ptr here, because reading calls
  // shared_from_this(), which a constructor cannot do.
  void Start() { ReadRequest(); }
  // Closing the socket makes a pending read or write complete with an error; its handler then lets
  // go of its reference to the session. Errors are ignored, since the peer may be gone already or
  // the socket handed over.
  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  void ReadRequest() {
    // A Beast parser takes a single message, so each request on a kept-alive connection gets a
    // fresh one. buffer_ is kept, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kMaxRequestHeadBytes);
    parser_->body_limit(kMaxRequestBodyBytes);
    // One deadline for the whole request, however slowly its bytes come.
    stream_.expires_after(
        std::chrono::milliseconds(server_->options_.request_head_timeout_ms));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, size_t) {
          self->OnRequest(error);
        });
  }

  // Sorts a request in a fixed order: read errors, the Host check, upgrades, the method, frame
  // streams, then files. The Host check stands before the routing so that no route is reached
  // under a foreign name.
  void OnRequest(beast::error_code error) {
    // The client left, was too slow, or the server is closing: nobody is waiting for an answer, so
    // none is written.
    if (error == http::error::end_of_stream || error == asio::error::eof ||
        error == asio::error::operation_aborted ||
        error == beast::error::timeout) {
      Close();
      return;
    }
    // After a parse error it is unknown where the next request would begin, so the connection is
    // not kept alive.
    if (error) {
      Respond(http::status::bad_request, "malformed request\n", false);
      return;
    }
    // This refers into parser_, so it must not be used once ReadRequest has put a new parser
    // there.
    http::request<http::string_body>& request = parser_->get();
    // Exactly one Host: a proxy in front might read another one than ours.
    if (request.count(http::field::host) != 1 ||
        !server_->IsOwnAuthority(std::string(request[http::field::host]))) {
      Respond(http::status::misdirected_request,
              "this server answers only to " + server_->url() + "\n", false);
      return;
    }
    std::string target(request.target());
    // Routes are chosen without the query: "/vesk/socket?x=1" gives "/vesk/socket". Without a '?',
    // find returns npos and substr keeps the whole target.
    std::string path = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(request)) {
      if (path != kSocketPath) {
        Respond(http::status::not_found, "not found\n", false);
      } else if (!server_->IsOwnOrigin(
                     std::string(request[http::field::origin]))) {
        Respond(http::status::forbidden, "foreign origin\n", false);
      } else {
        // The request deadline must be lifted before the socket leaves the stream, as the
        // connection now lives as long as its page. The slot moves along with it, so the
        // connection still counts against its address after this session ends.
        stream_.expires_never();
        server_->OpenPageSocket(stream_.release_socket(), request,
                                std::shared_ptr<void>(std::move(slot_)));
      }
      return;
    }
    if (request.method() != http::verb::get &&
        request.method() != http::verb::head) {
      Respond(http::status::method_not_allowed, "method not allowed\n", false);
      return;
    }
    if (path.compare(0, sizeof(kFramesPrefix) - 1, kFramesPrefix) == 0) {
      // HEAD gets a null stream and so the 404 below: attaching would hand the connection over to
      // a stream of frames, which a HEAD answer cannot carry.
      std::shared_ptr<FrameStream> frames =
          request.method() == http::verb::get
              ? server_->FindFrameStream(path.substr(sizeof(kFramesPrefix) - 1))
              : nullptr;
      if (!frames) {
        Respond(http::status::not_found, "no such frame stream\n", false);
        return;
      }
      stream_.expires_never();
      // No read or write is started after this, so the session ends once this handler returns, and
      // the socket lives on with the frame stream.
      frames->Attach(stream_.release_socket());
      return;
    }
    ServeFile(request);
  }

  // Answers GET and HEAD alike up to the body, opening the file in both cases so that HEAD reports
  // the status and length GET would.
  void ServeFile(const http::request<http::string_body>& request) {
    std::string target(request.target());
    StaticFile file = ResolveStaticFile(
        server_->RootFor(target.substr(0, target.find('?'))), target);
    // Only a malformed path is told apart. Other resolution failures, and files that OpenFile
    // refuses, share one 404, so the client does not learn which it was. The request itself was
    // read whole, so the connection may be kept.
    if (file.status == 400) {
      Respond(http::status::bad_request, "malformed path\n",
              request.keep_alive());
      return;
    }
    http::file_body::value_type body;
    if (file.status != 200 || !OpenFile(file.path, &body)) {
      Respond(http::status::not_found, "not found\n", request.keep_alive());
      return;
    }
    auto set_head = [&](auto& response) {
      response.set(http::field::content_type, file.content_type);
      response.set(http::field::cache_control, "no-cache");
      response.set("X-Content-Type-Options", "nosniff");
      response.keep_alive(request.keep_alive());
    };
    if (request.method() == http::verb::head) {
      auto response = std::make_shared<http::response<http::empty_body>>(
          http::status::ok, request.version());
      set_head(*response);
      // An empty body would otherwise carry no hint of the file's size; the length is set by hand
      // to what GET would send.
      response->content_length(body.size());
      Write(response);
      return;
    }
    // The file goes out in pieces as the client takes them; a read error
    // (or a file cut short meanwhile) ends the connection mid-body, so the
    // client never takes a short file for a whole one.
    auto response = std::make_shared<http::response<http::file_body>>(
        std::piecewise_construct, std::make_tuple(std::move(body)),
        std::make_tuple(http::status::ok, request.version()));
    set_head(*response);
    // Sets Content-Length from the size of the open file, which is what lets a client notice a
    // body that ends early.
    response->prepare_payload();
    Write(response);
  }

  void Respond(http::status status, const std::string& text, bool keep_alive) {
    // The 11 is Beast's notation for HTTP/1.1.
    auto response =
        std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->set("X-Content-Type-Options", "nosniff");
    response->keep_alive(keep_alive);
    response->body() = text;
    response->prepare_payload();
    Write(response);
  }

  template <class Body>
  void Write(std::shared_ptr<http::response<Body>> response) {
    // The serializer keeps a reference to the response, not a copy, so the response has to live as
    // long as the serializer does. Both are shared pointers passed from piece to piece for that
    // reason.
    auto serializer =
        std::make_shared<http::response_serializer<Body>>(*response);
    WriteSome(std::move(response), std::move(serializer));
  }

  // One piece of the response after the other, each with its own deadline.
  template <class Body>
  void WriteSome(std::shared_ptr<http::response<Body>> response,
                 std::shared_ptr<http::response_serializer<Body>> serializer) {
    // Renewed for each piece, so a large file may take far longer than 30 seconds in total as long
    // as the client keeps taking data.
    stream_.expires_after(kWriteTimeout);
    http::response_serializer<Body>& writer = *serializer;
    // The handler owns the session, the response and the serializer while the write is pending.
    // Once the last piece is out it either closes or reads the next request, so a connection never
    // has two responses under way.
    auto written = [self = shared_from_this(), response,
                    serializer](beast::error_code error, size_t) {
      if (error) {
        self->Close();
      } else if (!serializer->is_done()) {
        self->WriteSome(response, serializer);
      } else if (!response->keep_alive()) {
        self->Close();
      } else {
        self->ReadRequest();
      }
    };
    http::async_write_some(stream_, writer, std::move(written));
  }

  // Not owned: the server must outlive its sessions.
  WebServer* server_;
  beast::tcp_stream stream_;
  // Null once a page socket has taken the slot over.
  std::unique_ptr<ConnectionSlots::Slot> slot_;
  beast::flat_buffer buffer_;
  boost::optional<http::request_parser<http::string_body>> parser_;
};

// Nothing here can fail or touch the network; folders and addresses are checked in Listen, which
// can report an error.
WebServer::WebServer(const WebServerOptions& options)
    : options_(options),
      acceptor_(io_),
      accept_retry_(io_),
      signals_(io_),
      module_watch_timer_(io_),
      reaper_(options.embed_defaults.shutdown_grace_ms + 1000),
      connection_slots_(ConnectionSlots::Create(
          options.max_connections, options.max_connections_per_address)),
      embed_slots_(
          EmbedSlots::Create(options.max_embeds, options.max_ending_embeds)) {}

// Run drains the reaper as well; this covers a server that is destroyed without Run having been
// called.
WebServer::~WebServer() { reaper_.Drain(); }

const std::string& WebServer::RootFor(const std::string& path) const {
  return IsPageLibraryPath(path) ? library_root_ : root_;
}

bool WebServer::IsLoopback(const std::string& address) {
  beast::error_code error;
  asio::ip::address parsed = asio::ip::make_address(address, error);
  return !error && parsed.is_loopback();
}

// Must succeed before Run, since it opens the acceptor and fills in the roots, names and port that
// requests are checked against. On failure |error| says why.
bool WebServer::Listen(std::string* error) {
  char resolved[PATH_MAX];
  struct stat info;
  if (realpath(options_.web_root.c_str(), resolved) == nullptr ||
      stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "the web folder " + options_.web_root + " is not a directory";
    return false;
  }
  // The resolved path is stored, so a later change of the working directory or of a symbolic link
  // in the configured path does not move the root. The buffer is then reused for the library
  // folder.
  root_ = resolved;
  const std::string& library =
      options_.library_root.empty() ? options_.web_root : options_.library_root;
  if (realpath(library.c_str(), resolved) == nullptr ||
      stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "the page library folder " + library + " is not a directory";
    return false;
  }
  library_root_ = resolved;
  beast::error_code code;
  asio::ip::address address =
      asio::ip::make_address(options_.listen_address, code);
  if (code) {
    *error =
        "cannot listen on '" + options_.listen_address + "': not an IP address";
    return false;
  }
  // An IPv6 address needs brackets in a URL, or its colons would run into the port: "[::1]:8080".
  host_text_ =
      address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  own_names_ = OwnNames(address);
  tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), code);
  // Each step runs only if those before it succeeded, so |code| still holds the first failure when
  // it is reported. Address reuse lets a restarted host bind its port while old connections linger
  // in TIME_WAIT.
  if (!code) acceptor_.set_option(asio::socket_base::reuse_address(true), code);
  if (!code) acceptor_.bind(endpoint, code);
  if (!code) acceptor_.listen(asio::socket_base::max_listen_connections, code);
  if (code) {
    *error = "cannot listen on " + host_text_ + ":" +
             std::to_string(options_.port) + ": " + code.message();
    return false;
  }
  // Keeps the listening socket out of programs this process executes, which could otherwise hold
  // the port after the host has ended.
  fcntl(acceptor_.native_handle(), F_SETFD, FD_CLOEXEC);
  // Read back from the socket because with port 0 the system picks one; url() and the authority
  // checks need the real number.
  port_ = acceptor_.local_endpoint().port();
  return true;
}

std::string WebServer::url() const {
  return "http://" + host_text_ + ":" + std::to_string(port_) + "/";
}

bool WebServer::IsOwnOrigin(const std::string& origin) const {
  static const char kScheme[] = "http://";
  return origin.compare(0, sizeof(kScheme) - 1, kScheme) == 0 &&
         IsOwnAuthority(origin.substr(sizeof(kScheme) - 1));
}

bool WebServer::IsOwnAuthority(const std::string& authority) const {
  // The qualified name calls the free function; unqualified, it would find this member instead.
  return vesk_host::IsOwnAuthority(authority, own_names_, port_);
}

// Blocks the calling thread, which runs the handlers, until StopOnIoThread has cancelled or closed
// what keeps io_ busy.
void WebServer::Run() {
  if (options_.stop_on_signals) {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    signals_.async_wait([this](beast::error_code error, int) {
      if (error) return;
      // Modules killed from here on are the host's doing, not theirs.
      NoteHostStopping();
      StopOnIoThread();
    });
  }
  if (options_.watch_modules) {
    std::vector<std::string> paths;
    for (const std::string& name : options_.modules.Names()) {
      std::string path;
      // Each file once, however many names it has.
      if (options_.modules.Find(name, &path) &&
          std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(path);
      }
    }
    module_watch_.reset(new ModuleFileWatch(paths, kModuleWatchSettleMs));
    WatchModules();
  }
  Accept();
  io_.run();
  // Every page socket is closed now; its embeds end in the reaper.
  reaper_.Drain();
}

void WebServer::Stop() {
  // Posting moves the work to the thread in Run, so the containers that the handlers use need no
  // lock.
  asio::post(io_, [this] { StopOnIoThread(); });
}

void WebServer::StopOnIoThread() {
  // A signal and Stop may both lead here. The flag also stops handlers that were already queued as
  // successful when their timer or acceptor was cancelled, which would otherwise start new work.
  if (stopping_) return;
  stopping_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  accept_retry_.cancel();
  module_watch_timer_.cancel();
  signals_.cancel(ignored);
  // The lists hold weak references, so what has already ended is skipped. The acceptor was closed
  // first, so no connection joins while these are closed.
  for (const auto& weak : sockets_) {
    if (auto socket = weak.lock()) socket->Close();
  }
  for (const auto& weak : sessions_) {
    if (auto session = weak.lock()) session->Close();
  }
  for (const auto& entry : frame_streams_) {
    if (auto frames = entry.second.lock()) frames->Close();
  }
  sockets_.clear();
  sessions_.clear();
  frame_streams_.clear();
}

// The timer fires once per wait and is armed again after the work is done, so two looks never
// overlap, however long the restarts take.
void WebServer::WatchModules() {
  module_watch_timer_.expires_after(
      std::chrono::milliseconds(kModuleWatchIntervalMs));
  module_watch_timer_.async_wait([this](beast::error_code error) {
    if (stopping_ || error == asio::error::operation_aborted) return;
    // The steady clock keeps the watch's timing unaffected when the system time is set.
    const int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    for (const std::string& path : module_watch_->Look(now_ms)) {
      size_t count = 0;
      for (const auto& weak : sockets_) {
        if (auto socket = weak.lock()) count += socket->RestartEmbedsOf(path);
      }
      fprintf(stderr, "vesk-host: %s changed: restarting %zu embed%s\n",
              EscapeUtf8ForTerminal(path).c_str(), count,
              count == 1 ? "" : "s");
    }
    WatchModules();
  });
}

// Keeps one accept pending at a time; each outcome except shutdown leads back here, at once or
// through the retry timer.
void WebServer::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (stopping_ || error == asio::error::operation_aborted) return;
    if (error) {
      // Out of descriptors, most likely: the listener stays readable, so
      // accepting again at once would spin. Wait for connections to end.
      accept_retry_.expires_after(std::chrono::milliseconds(100));
      accept_retry_.async_wait([this](beast::error_code wait_error) {
        if (!stopping_ && wait_error != asio::error::operation_aborted) {
          Accept();
        }
      });
      // Leaves the next Accept to the timer; falling through would start a second one beside it.
      return;
    }
    if (!error) {
      // Forget what has ended.
      for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = it->expired() ? sessions_.erase(it) : std::next(it);
      }
      for (auto it = sockets_.begin(); it != sockets_.end();) {
        it = it->expired() ? sockets_.erase(it) : std::next(it);
      }
      beast::error_code code;
      // Fails when the peer has already disconnected. Such a connection gets no slot and is closed
      // like one over the limit, without an HTTP answer.
      tcp::endpoint peer = socket.remote_endpoint(code);
      std::unique_ptr<ConnectionSlots::Slot> slot =
          code ? nullptr : connection_slots_->Take(SlotAddress(peer.address()));
      if (!slot) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto session = std::make_shared<HttpSession>(this, std::move(socket),
                                                     std::move(slot));
        // The list does not keep the session alive; its pending read or write does, through
        // shared_from_this().
        sessions_.insert(session);
        session->Start();
      }
    }
    Accept();
  });
}

// Sets up a page and its frame stream as a pair, tied by the token: the page socket is given it,
// and a request for /vesk/frames/TOKEN finds the stream by it.
void WebServer::OpenPageSocket(tcp::socket socket,
                               const http::request<http::string_body>& request,
                               std::shared_ptr<void> connection_slot) {
  std::string token = RandomToken();
  auto frames = std::make_shared<FrameStream>(io_);
  // A weak reference, so the entry alone does not keep the stream alive; on_closed removes it when
  // the page socket closes.
  frame_streams_[token] = frames;
  PageSocketContext context;
  context.io = &io_;
  context.modules = &options_.modules;
  context.embed_defaults = options_.embed_defaults;
  // Replaces the configured default with the resolved folder, so embeds work from the same root
  // that files are served from.
  context.embed_defaults.url_access.web_root = root_;
  // Checked by IsOwnOrigin before the socket was opened.
  std::string origin, error;
  if (NormalizeOrigin(std::string(request[http::field::origin]), &origin,
                      &error)) {
    context.page_origin = origin;
  }
  context.reaper = &reaper_;
  context.embed_slots = embed_slots_;
  context.on_closed = [this](const std::string& closed_token) {
    frame_streams_.erase(closed_token);
  };
  auto page = std::make_shared<PageSocket>(beast::tcp_stream(std::move(socket)),
                                           context, token, frames,
                                           std::move(connection_slot));
  // Listed before the handshake starts, so a shutdown during the handshake closes this socket too.
  sockets_.insert(page);
  page->Accept(request);
}

// Null for an unknown token and also for a stream that has ended but is still listed; OnRequest
// answers both with 404.
std::shared_ptr<FrameStream> WebServer::FindFrameStream(
    const std::string& token) {
  auto found = frame_streams_.find(token);
  if (found == frame_streams_.end()) return nullptr;
  return found->second.lock();
}

}  // namespace vesk_host
