// URL parsing, resolution against the page's address and the decision
// where a URL may be loaded from.
#include "host/url/url_resolution.h"

#include <cctype>

#include "host/url/static_files.h"

namespace vesk_host {

namespace {

// Turns a reference from a page into a decision on its source. DecideUrl parses the page's
// address, lets ResolveUrl combine it with the reference, and compares the origin of the outcome
// with the page's and then with the allowed ones. Those comparisons are plain string equality,
// which works because parsing lowercases the host and Origin() leaves out port 80. Failures travel
// as false plus a message in |error|, which DecideUrl turns into the refusal.
std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Printable ASCII except the backslash, which some parsers read as a slash.
bool PlainCharacters(const std::string& text, std::string* error) {
  for (char c : text) {
    // As a signed char, a byte from 0x80 up would be negative and be caught by the lower bound
    // only; unsigned, it meets the upper one.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '\\') {
      *error = "the URL holds a control character, space, backslash or "
               "non-ASCII byte";
      return false;
    }
  }
  return true;
}

// The scheme of |text| when it starts with one ("name:"), else "".
std::string SchemeOf(const std::string& text) {
  if (text.empty() || !isalpha(static_cast<unsigned char>(text[0]))) return "";
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return Lower(text.substr(0, i));
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '.') {
      return "";
    }
  }
  return "";
}

bool ParseAuthority(const std::string& authority, ParsedUrl* url,
                    std::string* error) {
  if (authority.find('@') != std::string::npos) {
    *error = "URLs with user information are not loaded";
    return false;
  }
  std::string host = authority;
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) {
      *error = "an unclosed IPv6 address";
      return false;
    }
    // The brackets stay part of the host: "[::1]:8080" gives the host "[::1]" and the port "8080".
    // This keeps the address's colons apart from the port's in Origin().
    host = authority.substr(0, close + 1);
    std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        *error = "a malformed host";
        return false;
      }
      port = rest.substr(1);
    }
    for (size_t i = 1; i < close; ++i) {
      char c = host[i];
      if (!isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
        *error = "a malformed IPv6 address";
        return false;
      }
    }
  } else {
    // Splits at the first colon, so "a:1:2" leaves "1:2" as the port, which the digit check below
    // refuses.
    size_t colon = authority.find(':');
    if (colon != std::string::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    for (char c : host) {
      if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
        *error = "a host of other characters than letters, digits, '-' "
                 "and '.'";
        return false;
      }
    }
  }
  if (host.empty() || host == "[]" || host.size() > 255) {
    *error = "a URL without a host";
    return false;
  }
  // The url is written before the port is checked, so after a failure it may already hold the new
  // host.
  url->host = Lower(host);
  url->port = 80;
  // An empty port, as in "host:", keeps the default of 80.
  if (!port.empty()) {
    // Five digits at most, so stoi gets no more than 99999 and can neither throw nor overflow; the
    // range check then narrows that to 65535.
    if (port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
      *error = "a malformed port";
      return false;
    }
    url->port = std::stoi(port);
    if (url->port < 1 || url->port > 65535) {
      *error = "a port outside 1..65535";
      return false;
    }
  }
  return true;
}

// Splits "path?query" into |url|.
void SetPathAndQuery(const std::string& text, ParsedUrl* url) {
  size_t question = text.find('?');
  // Kept apart from the query text so that "/a?" and "/a" remain different targets.
  url->has_query = question != std::string::npos;
  url->query = url->has_query ? text.substr(question + 1) : std::string();
  url->path = text.substr(0, question);
  if (url->path.empty()) url->path = "/";
}

// Removes "." and ".." segments from |path| (which starts with '/'); false
// for a ".." with nothing left to remove, and for a segment that decodes to
// a dot segment or holds an encoded separator or NUL.
bool NormalizePath(std::string* path, std::string* error) {
  // Works as a stack of segments: "/a/b/../c" pushes a and b, drops b, pushes c and gives "/a/c".
  // Empty segments are kept, so "/a//b" stays as it is and "/a/" keeps its final slash through a
  // last empty segment.
  std::vector<std::string> kept;
  size_t start = 1;
  bool trailing_slash = false;
  while (start <= path->size()) {
    size_t slash = path->find('/', start);
    if (slash == std::string::npos) slash = path->size();
    std::string segment = path->substr(start, slash - start);
    bool last = slash == path->size();
    trailing_slash = false;
    if (segment == ".") {
      // A final dot segment names a directory, so "/a/b/.." becomes "/a/" and not "/a".
      trailing_slash = last;
    } else if (segment == "..") {
      // Refused here instead of being clamped to the root, so "/../x" is an error and not "/x".
      if (kept.empty()) {
        *error = "the path climbs above the root";
        return false;
      }
      kept.pop_back();
      trailing_slash = last;
    } else {
      std::string decoded;
      // Decoded only for the checks: a later decoder would turn "%2e%2e" into ".." or "%2F" into a
      // separator after this function had passed them as ordinary text.
      if (!PercentDecode(segment, &decoded)) {
        *error = "a malformed %-escape in the path";
        return false;
      }
      if (decoded == "." || decoded == ".." ||
          decoded.find_first_of(std::string("/\\\0", 3)) !=
              std::string::npos) {
        *error = "an encoded dot segment, slash, backslash or NUL in the path";
        return false;
      }
      // The segment is kept in its encoded form, so "a%20b" goes on unchanged and is not decoded
      // twice.
      kept.push_back(segment);
    }
    start = slash + 1;
  }
  std::string normal;
  for (const std::string& segment : kept) normal += "/" + segment;
  if (trailing_slash || normal.empty()) normal += "/";
  *path = normal;
  return true;
}

}  // namespace

std::string ParsedUrl::Origin() const {
  return "http://" + host + (port == 80 ? "" : ":" + std::to_string(port));
}

std::string ParsedUrl::Spec() const { return Origin() + Target(); }

std::string ParsedUrl::Target() const {
  return has_query ? path + "?" + query : path;
}

// Drops the fragment and fills |url| without normalizing the path; ResolveUrl does that. After a
// failure the contents of |url| are not to be used.
bool ParseAbsoluteUrl(const std::string& text, ParsedUrl* url,
                      std::string* error) {
  if (text.size() > kMaxUrlBytes) {
    *error = "a URL longer than " + std::to_string(kMaxUrlBytes) + " bytes";
    return false;
  }
  if (!PlainCharacters(text, error)) return false;
  std::string without_fragment = text.substr(0, text.find('#'));
  std::string scheme = SchemeOf(without_fragment);
  if (scheme.empty()) {
    *error = "not an absolute URL";
    return false;
  }
  if (scheme != "http") {
    *error = "the scheme '" + scheme + "' is not loaded (only http)";
    return false;
  }
  std::string rest = without_fragment.substr(scheme.size() + 1);
  if (rest.compare(0, 2, "//") != 0) {
    *error = "an http URL without a host";
    return false;
  }
  // The authority ends at the first '/' or '?' after the "//": in "//h:8080?x=1" that is index 8,
  // so "h:8080" is the authority and "?x=1" remains.
  size_t path_start = rest.find_first_of("/?", 2);
  if (path_start == std::string::npos) path_start = rest.size();
  if (!ParseAuthority(rest.substr(2, path_start - 2), url, error)) {
    return false;
  }
  std::string path_and_query = rest.substr(path_start);
  if (!path_and_query.empty() && path_and_query[0] == '?') {
    path_and_query = "/" + path_and_query;
  }
  SetPathAndQuery(path_and_query, url);
  return true;
}

bool ResolveUrl(const ParsedUrl& base, const std::string& reference,
                ParsedUrl* resolved, std::string* error) {
  if (reference.size() > kMaxUrlBytes) {
    *error = "a URL longer than " + std::to_string(kMaxUrlBytes) + " bytes";
    return false;
  }
  if (!PlainCharacters(reference, error)) return false;
  std::string text = reference.substr(0, reference.find('#'));
  // Starts as a copy of the page's address, so each shorter form of reference replaces only what
  // it names; |resolved| is written at the very end and stays untouched on failure.
  ParsedUrl url = base;
  if (!SchemeOf(text).empty()) {
    if (!ParseAbsoluteUrl(text, &url, error)) return false;
  } else if (text.compare(0, 2, "//") == 0) {
    if (!ParseAbsoluteUrl("http:" + text, &url, error)) return false;
  } else if (text.empty()) {
    // The page itself.
  } else if (text[0] == '?') {
    url.has_query = true;
    url.query = text.substr(1);
  } else if (text[0] == '/') {
    SetPathAndQuery(text, &url);
  } else {
    // Everything up to the last slash of the page's path: with "/a/b.html", the reference
    // "../c.js" becomes "/a/../c.js" and is normalized to "/c.js".
    std::string directory = base.path.substr(0, base.path.rfind('/') + 1);
    SetPathAndQuery(directory + text, &url);
  }
  // Runs for every form of reference, since parsing leaves dot segments in place. The query is
  // already split off, so dots and slashes there are left alone.
  if (!NormalizePath(&url.path, error)) return false;
  // Checked again because the page's address and the reference can each be within the limit and
  // exceed it together.
  if (url.Spec().size() > kMaxUrlBytes) {
    *error = "a URL longer than " + std::to_string(kMaxUrlBytes) + " bytes";
    return false;
  }
  *resolved = url;
  return true;
}

bool NormalizeOrigin(const std::string& text, std::string* origin,
                     std::string* error) {
  ParsedUrl url;
  if (!ParseAbsoluteUrl(text, &url, error)) return false;
  if (url.path != "/" || url.has_query || text.find('#') != std::string::npos) {
    *error = "an origin is http://host[:port] without a path";
    return false;
  }
  *origin = url.Origin();
  return true;
}

UrlDecision DecideUrl(const UrlAccess& access, const std::string& reference) {
  UrlDecision decision;
  ParsedUrl page;
  std::string error;
  if (access.page_url.empty() ||
      !ParseAbsoluteUrl(access.page_url, &page, &error)) {
    decision.refusal = "the page has no http address to load URLs from";
    return decision;
  }
  if (!ResolveUrl(page, reference, &decision.url, &error)) {
    decision.refusal = error;
    return decision;
  }
  std::string origin = decision.url.Origin();
  // The page's own origin is settled before the allowed list, so listing it there does not turn
  // its URLs into network fetches.
  if (origin == page.Origin()) {
    if (access.web_root.empty()) {
      decision.refusal = "the page's origin serves no web folder";
      return decision;
    }
    decision.source = UrlSource::kWebFolder;
    return decision;
  }
  for (const std::string& allowed : access.allowed_origins) {
    if (origin == allowed) {
      decision.source = UrlSource::kAllowedOrigin;
      return decision;
    }
  }
  decision.refusal = "the origin " + origin +
                     " is not the page's and was not allowed (--allow-origin)";
  return decision;
}

}  // namespace vesk_host
