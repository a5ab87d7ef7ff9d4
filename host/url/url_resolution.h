// Where a URL the module asks for may be loaded from. Relative references
// resolve against the page's address; the result is loaded from the web
// folder when it is on the page's own origin, fetched over plain HTTP when
// its origin is one the user allowed on the command line, and refused
// otherwise (other origins, other schemes, paths that climb above the root,
// encoded dot segments or slashes, control characters, backslashes).
#ifndef HOST_URL_URL_RESOLUTION_H_
#define HOST_URL_URL_RESOLUTION_H_

#include <cstddef>
#include <string>
#include <vector>

namespace vesk_host {

// The longest URL the host resolves or stores.
constexpr size_t kMaxUrlBytes = 4096;

// An absolute http URL, split. |host| is lower-case (an IPv6 address keeps
// its brackets), |path| starts with '/', the fragment is dropped.
struct ParsedUrl {
  std::string host;
  int port = 80;
  std::string path = "/";
  std::string query;
  bool has_query = false;

  // "http://host" plus ":port" unless it is 80.
  std::string Origin() const;
  // Origin, path and "?query".
  std::string Spec() const;
  // Path and "?query": the target of a request.
  std::string Target() const;
};

// Parses an absolute http URL (scheme and host compared without case).
// False with |error| set for any other scheme, a malformed authority, a
// port outside 1..65535, user information or a character refused above.
bool ParseAbsoluteUrl(const std::string& text, ParsedUrl* url,
                      std::string* error);

// Resolves |reference| (absolute, "//host/...", "/path", "path", "?query"
// or "#fragment") against |base|. Dot segments are removed; one that would
// climb above the root is refused rather than dropped, and so is any
// segment that decodes to "." or ".." or holds an encoded '/', '\' or NUL.
bool ResolveUrl(const ParsedUrl& base, const std::string& reference,
                ParsedUrl* resolved, std::string* error);

// The origin form of an --allow-origin value ("http://host[:port]", no
// path); false with |error| set otherwise.
bool NormalizeOrigin(const std::string& text, std::string* origin,
                     std::string* error);

// What the host lets a module load.
struct UrlAccess {
  // The page's address, an absolute http URL; empty: nothing is loaded.
  std::string page_url;
  // The canonical path of the web folder the page's origin is served from;
  // empty: nothing is served from a folder.
  std::string web_root;
  // Further origins (NormalizeOrigin form) fetched over the network.
  std::vector<std::string> allowed_origins;
};

enum class UrlSource { kRefused, kWebFolder, kAllowedOrigin };

struct UrlDecision {
  UrlSource source = UrlSource::kRefused;
  ParsedUrl url;         // the resolved URL unless refused
  std::string refusal;   // why, when refused
};

// Decides where |reference| is loaded from under |access|.
UrlDecision DecideUrl(const UrlAccess& access, const std::string& reference);

}  // namespace vesk_host

#endif  // HOST_URL_URL_RESOLUTION_H_
