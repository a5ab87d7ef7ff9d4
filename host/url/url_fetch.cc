// The HTTP exchange of a fetch from an allowed origin, over Boost.Beast on
// an io_context of its own that a thread runs for at most the timeout.
#include "host/url/url_fetch.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>

namespace vesk_host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// Runs one request as a chain of completion handlers: resolve, connect, write, read. The
// constructor fills in the request before the thread starts; from then on that thread alone works
// on the exchange, except that the destructor may stop its io_context. A failing step calls Fail
// and starts no further one, so the io_context runs out of work and run_for can return early. The
// thread then moves the result to result_ and sets done_, after which TakeResult may hand it over.
struct UrlFetch::Exchange {
  // Declared first so that it is destroyed last: the resolver and the stream refer to it.
  asio::io_context io;
  tcp::resolver resolver{io};
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::response_parser<http::string_body> parser;
  FetchResult result;
  bool finished = false;

  void Fail(const std::string& what, const beast::error_code& error) {
    result.ok = false;
    result.error = what + ": " + error.message();
    finished = true;
  }

  void Read() {
    // Both limits must be set before the read starts. Exceeding one ends the read with an error,
    // so the load fails instead of giving a cut-off body.
    parser.header_limit(kMaxFetchHeaderBytes);
    parser.body_limit(kMaxFetchBodyBytes);
    http::async_read(stream, buffer, parser,
                     [this](beast::error_code error, size_t) {
                       if (error) return Fail("no readable response", error);
                       const auto& response = parser.get();
                       // A complete response counts as ok whatever its status, so a 404 arrives
                       // here with its body and not through Fail.
                       result.ok = true;
                       result.status_code =
                           static_cast<int32_t>(response.result_int());
                       result.status_line =
                           "HTTP/1.1 " + std::to_string(result.status_code) +
                           " " + std::string(response.reason());
                       for (const auto& field : response) {
                         // Repeated fields stay separate lines; the separator goes before each
                         // line but the first, so there is no trailing '\n'.
                         if (!result.headers.empty()) result.headers += "\n";
                         result.headers += std::string(field.name_string()) +
                                           ": " + std::string(field.value());
                       }
                       result.location =
                           std::string(response[http::field::location]);
                       result.body = response.body();
                       finished = true;
                       beast::error_code ignored;
                       // The answer is already stored, so an error here, such as a peer that has
                       // closed first, changes nothing.
                       stream.socket().shutdown(tcp::socket::shutdown_both,
                                                ignored);
                     });
  }
};

namespace {

// Adds the checked "Name: value" lines of |headers| to |request|.
void AddHeaders(const std::string& headers,
                http::request<http::string_body>* request) {
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    if (end == std::string::npos) end = headers.size();
    std::string line = headers.substr(start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t value = line.find_first_not_of(" \t", colon + 1);
      // insert keeps an earlier field of the same name where set would replace it, so repeated
      // headers survive. Blanks before the value are dropped.
      request->insert(line.substr(0, colon),
                      value == std::string::npos ? "" : line.substr(value));
    }
    start = end + 1;
  }
}

}  // namespace

UrlFetch::UrlFetch(FetchRequest request, int timeout_ms)
    : exchange_(std::make_shared<Exchange>()) {
  Exchange& exchange = *exchange_;
  http::request<http::string_body>& out = exchange.request;
  out.version(11);
  out.method_string(request.method);
  out.target(request.target);
  out.set(http::field::host,
          request.host + (request.port == 80
                              ? std::string()
                              : ":" + std::to_string(request.port)));
  out.set(http::field::user_agent, "vesk-host");
  out.set(http::field::connection, "close");
  AddHeaders(request.headers, &out);
  // POST and PUT get a payload even when the body is empty, so that they carry "Content-Length:
  // 0". This runs after AddHeaders, so the computed length replaces one given there.
  if (!request.body.empty() || request.method == "POST" ||
      request.method == "PUT") {
    out.body() = request.body;
    out.prepare_payload();
  }
  std::string host = request.host;
  // The Host header keeps the brackets of an IPv6 address, but the resolver needs it bare: "[::1]"
  // becomes "::1".
  if (host.size() >= 2 && host.front() == '[') {
    host = host.substr(1, host.size() - 2);
  }
  std::string port = std::to_string(request.port);
  std::shared_ptr<Exchange> shared = exchange_;
  // The handlers below hold plain references to the exchange; the captured shared pointer keeps it
  // alive while they run.
  thread_ = std::thread([this, shared, host, port, timeout_ms] {
    Exchange& e = *shared;
    auto deadline = std::chrono::milliseconds(timeout_ms);
    e.resolver.async_resolve(
        host, port,
        [&e, deadline](beast::error_code error,
                       tcp::resolver::results_type results) {
          if (error) return e.Fail("the host name is not known", error);
          e.stream.expires_after(deadline);
          e.stream.async_connect(
              results, [&e](beast::error_code error,
                            const tcp::endpoint&) {
                if (error) return e.Fail("no connection", error);
                http::async_write(e.stream, e.request,
                                  [&e](beast::error_code error, size_t) {
                                    if (error) {
                                      return e.Fail("the request failed",
                                                    error);
                                    }
                                    e.Read();
                                  });
              });
        });
    // This limit covers the name lookup too. The stream's own timer starts only after the lookup,
    // with the same duration, so this one runs out first.
    e.io.run_for(deadline);
    if (!e.finished) {
      e.result.ok = false;
      e.result.error = "no complete answer within " +
                       std::to_string(timeout_ms) + " ms";
    }
    // The result must be in place before done_ is set: the release store pairs with the acquire
    // load in done(), so a caller that sees true also sees the whole result.
    result_ = std::move(e.result);
    done_.store(true, std::memory_order_release);
  });
}

// Stopping makes run_for return without waiting for the timeout, even if the thread has not
// reached it yet. The join must follow, because the thread writes result_ and done_ through this.
UrlFetch::~UrlFetch() {
  exchange_->io.stop();
  if (thread_.joinable()) thread_.join();
}

// Storing done_ is the thread's last step, so the join here is short. The result is moved out, not
// copied, so a second call does not get it again.
FetchResult UrlFetch::TakeResult() {
  if (!done()) {
    FetchResult failed;
    failed.error = "the load has not finished";
    return failed;
  }
  if (thread_.joinable()) thread_.join();
  return std::move(result_);
}

}  // namespace vesk_host
