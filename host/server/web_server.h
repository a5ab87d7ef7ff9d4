// vesk-host's web side: serves the web folder over HTTP (the page library,
// /vesk.js and its parts, from the host's own copy), the page control
// sockets (/vesk/socket) and their frame streams (/vesk/frames/<token>) on
// one listening address, by default 127.0.0.1:8080. Everything network runs
// on one io thread (the one that calls Run); each embed has its own thread.
#ifndef HOST_SERVER_WEB_SERVER_H_
#define HOST_SERVER_WEB_SERVER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>

#include "host/server/connection_slots.h"
#include "host/server/embed.h"
#include "host/server/embed_reaper.h"
#include "host/server/embed_slots.h"
#include "host/server/frame_stream.h"
#include "host/server/module_file_watch.h"
#include "host/server/module_registry.h"

namespace vesk_host {

class PageSocket;

struct WebServerOptions {
  std::string listen_address = "127.0.0.1";
  uint16_t port = 8080;  // 0 picks a free port
  std::string web_root;
  // The host's own copy of the page library: /vesk.js and the files it
  // loads come from here whatever the web folder holds, so that a page
  // always speaks the protocol of the host that serves it. Empty: the web
  // folder.
  std::string library_root;
  ModuleRegistry modules;
  // Timeouts and grace periods of every embed.
  EmbedConfig embed_defaults;
  // Stop on SIGINT and SIGTERM.
  bool stop_on_signals = false;
  // Restart the embeds of a module whose executable changes on disk, once
  // the file has settled (module_file_watch.h); each restart is one line on
  // standard error.
  bool watch_modules = false;
  // Connections open at once, in all and from one address (one IPv6 /64
  // network counts as one address); more are
  // closed at once. (A page's frame stream is not counted: each page socket
  // has at most one.)
  size_t max_connections = 256;
  size_t max_connections_per_address = 64;
  // A request's head (and its small body) must have arrived this long
  // after the connection began waiting for it.
  int request_head_timeout_ms = 10000;
  // Embeds open at once on all pages (each runs a module until its page
  // closes it or the page's socket closes); more fail.
  size_t max_embeds = 64;
  // Modules of closed embeds that may still be shutting down at once;
  // while more are, new embeds fail.
  size_t max_ending_embeds = 64;
};

class WebServer {
 public:
  explicit WebServer(const WebServerOptions& options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Resolves the web and page library folders and binds the listening socket. False with
  // |error| set when either fails.
  bool Listen(std::string* error);
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:8080/"
  std::string url() const;
  // Serves until Stop; then every page's modules are shut down before it
  // returns.
  void Run();
  // Any thread: stops accepting, closes every connection, and makes Run
  // return once the modules are down.
  void Stop();

  // True when |origin| is this server's own origin: http:// and an own
  // authority.
  bool IsOwnOrigin(const std::string& origin) const;
  // True when |authority| (a Host header) names this server (see
  // own_authority.h).
  bool IsOwnAuthority(const std::string& authority) const;
  static bool IsLoopback(const std::string& address);

 private:
  class HttpSession;
  friend class HttpSession;

  void Accept();
  void StopOnIoThread();
  // Looks at the module files again after kModuleWatchIntervalMs.
  void WatchModules();
  // A WebSocket upgrade on /vesk/socket.
  void OpenPageSocket(
      boost::asio::ip::tcp::socket socket,
      const boost::beast::http::request<boost::beast::http::string_body>&
          request,
      std::shared_ptr<void> connection_slot);
  std::shared_ptr<FrameStream> FindFrameStream(const std::string& token);
  // The folder a request for |path| is served from: the page library's
  // for its files, the web folder's for everything else.
  const std::string& RootFor(const std::string& path) const;

  WebServerOptions options_;
  std::string root_;          // canonical web folder
  std::string library_root_;  // canonical page library folder
  std::string host_text_;  // the address as it appears in URLs
  std::vector<std::string> own_names_;  // lower case, IPv6 in brackets
  uint16_t port_ = 0;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  // Paces accepting again after an accept fails (no descriptor left).
  boost::asio::steady_timer accept_retry_;
  boost::asio::signal_set signals_;
  std::unique_ptr<ModuleFileWatch> module_watch_;  // with watch_modules
  boost::asio::steady_timer module_watch_timer_;
  EmbedReaper reaper_;
  std::shared_ptr<ConnectionSlots> connection_slots_;
  std::shared_ptr<EmbedSlots> embed_slots_;
  bool stopping_ = false;  // io thread
  std::map<std::string, std::weak_ptr<FrameStream>> frame_streams_;
  std::set<std::weak_ptr<PageSocket>,
           std::owner_less<std::weak_ptr<PageSocket>>>
      sockets_;
  std::set<std::weak_ptr<HttpSession>,
           std::owner_less<std::weak_ptr<HttpSession>>>
      sessions_;
};

}  // namespace vesk_host

#endif  // HOST_SERVER_WEB_SERVER_H_
