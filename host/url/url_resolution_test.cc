// Tests of URL resolution and of the decision where a module's URL may be
// loaded from: relative forms, dot segments that climb out, encoded dots
// and separators, other origins and schemes, allowed origins.
#include "host/url/url_resolution.h"

#include <doctest/doctest.h>

#include <string>

namespace vesk_host {
namespace {

// Runs tables and single references through DecideUrl and NormalizeOrigin and compares the
// outcome. The access built here grants everything at once: a page in a subfolder with a query and
// a fragment, a web folder, and one further origin that differs from the page's only in its port.
// Tests that need it start from a fresh copy and take parts away, so none depends on another.
// Refusals are matched by a part of their text, which ties the tests to the wording of the
// messages.
UrlAccess PageAccess() {
  UrlAccess access;
  access.page_url = "http://127.0.0.1:8080/dir/page.html?x=1#top";
  access.web_root = "/srv/web";
  access.allowed_origins = {"http://127.0.0.1:9000"};
  return access;
}

TEST_CASE("URLs resolve against the page and are loaded or refused") {
  struct Case {
    const char* reference;
    UrlSource source;
    const char* expected;  // the resolved URL, or part of the refusal
  };
  const UrlSource kWeb = UrlSource::kWebFolder;
  const UrlSource kRefused = UrlSource::kRefused;
  // Relative rows start from /dir/: "../top.txt" uses up that one level and lands at /top.txt,
  // while "../../etc/passwd" needs a second level and is refused. "/etc/passwd" is accepted
  // because it only names a path on the page's own origin. The empty reference keeps the page's
  // query, "?q=2" replaces it, and both lose the fragment. The row whose port starts with 9000 but
  // runs on shows that an allowed origin is not matched as a text prefix.
  const Case kCases[] = {
      {"settings.txt", kWeb, "http://127.0.0.1:8080/dir/settings.txt"},
      {"./a/../b.txt", kWeb, "http://127.0.0.1:8080/dir/b.txt"},
      {"sub/", kWeb, "http://127.0.0.1:8080/dir/sub/"},
      {"sub/.", kWeb, "http://127.0.0.1:8080/dir/sub/"},
      {"../top.txt", kWeb, "http://127.0.0.1:8080/top.txt"},
      {"/etc/passwd", kWeb, "http://127.0.0.1:8080/etc/passwd"},
      {"?q=2", kWeb, "http://127.0.0.1:8080/dir/page.html?q=2"},
      {"#part", kWeb, "http://127.0.0.1:8080/dir/page.html?x=1"},
      {"", kWeb, "http://127.0.0.1:8080/dir/page.html?x=1"},
      {"a.txt?v=1#f", kWeb, "http://127.0.0.1:8080/dir/a.txt?v=1"},
      {"http://127.0.0.1:8080/x", kWeb, "http://127.0.0.1:8080/x"},
      {"HTTP://127.0.0.1:8080/x", kWeb, "http://127.0.0.1:8080/x"},
      {"//127.0.0.1:8080/x", kWeb, "http://127.0.0.1:8080/x"},
      {"a%20b.txt", kWeb, "http://127.0.0.1:8080/dir/a%20b.txt"},
      {"http://127.0.0.1:9000/data", UrlSource::kAllowedOrigin,
       "http://127.0.0.1:9000/data"},
      {"../../etc/passwd", kRefused, "climbs above the root"},
      {"/../etc/passwd", kRefused, "climbs above the root"},
      {"a/../../../x", kRefused, "climbs above the root"},
      {"http://127.0.0.1:8080/../x", kRefused, "climbs above the root"},
      {"%2e%2e/secret", kRefused, "encoded dot"},
      {"%2E%2e/secret", kRefused, "encoded dot"},
      {".%2e/secret", kRefused, "encoded dot"},
      {"%2e/x", kRefused, "encoded dot"},
      {"a%2fb", kRefused, "encoded dot"},
      {"a%5cb", kRefused, "encoded dot"},
      {"a%00b", kRefused, "encoded dot"},
      {"a%zz", kRefused, "malformed"},
      {"a\\..\\b", kRefused, "backslash"},
      {"a b", kRefused, "space"},
      {"a\nb", kRefused, "control"},
      {"\xc3\xa9.txt", kRefused, "non-ASCII"},
      {"http://127.0.0.1:8081/x", kRefused, "origin http://127.0.0.1:8081"},
      {"http://localhost:8080/x", kRefused, "origin http://localhost:8080"},
      {"//evil.example/x", kRefused, "origin http://evil.example "},
      {"http://127.0.0.1:9000.evil/x", kRefused, "port"},
      {"https://127.0.0.1:8080/x", kRefused, "scheme 'https'"},
      {"file:///etc/passwd", kRefused, "scheme 'file'"},
      {"javascript:alert(1)", kRefused, "scheme 'javascript'"},
      {"data:text/plain,hi", kRefused, "scheme 'data'"},
      {"http://user@127.0.0.1:8080/", kRefused, "user information"},
      {"http://127.0.0.1:99999/", kRefused, "port"},
      {"http://127.0.0.1:0/", kRefused, "port"},
      {"http:///x", kRefused, "host"},
      {"http:x", kRefused, "without a host"},
  };
  UrlAccess access = PageAccess();
  for (const Case& c : kCases) {
    // CHECK carries on after a failure, so the captured reference tells which row failed.
    CAPTURE(c.reference);
    UrlDecision decision = DecideUrl(access, c.reference);
    CHECK(decision.source == c.source);
    if (c.source == kRefused) {
      CAPTURE(decision.refusal);
      CHECK(decision.refusal.find(c.expected) != std::string::npos);
    } else {
      CHECK(decision.url.Spec() == c.expected);
    }
  }
}

TEST_CASE("nothing is loaded without a page address or a web folder") {
  UrlAccess access = PageAccess();
  access.page_url.clear();
  CHECK(DecideUrl(access, "a.txt").source == UrlSource::kRefused);
  // Even an absolute URL of the allowed origin is refused while the page address is empty.
  CHECK(DecideUrl(access, "http://127.0.0.1:9000/x").source ==
        UrlSource::kRefused);
  access = PageAccess();
  // Losing the folder closes only the page's own origin; the allowed origin needs no folder and
  // still loads.
  access.web_root.clear();
  UrlDecision decision = DecideUrl(access, "a.txt");
  CHECK(decision.source == UrlSource::kRefused);
  CHECK(decision.refusal.find("no web folder") != std::string::npos);
  CHECK(DecideUrl(access, "http://127.0.0.1:9000/x").source ==
        UrlSource::kAllowedOrigin);
}

TEST_CASE("a URL longer than the limit is refused") {
  std::string reference(kMaxUrlBytes + 1, 'a');
  UrlDecision decision = DecideUrl(PageAccess(), reference);
  CHECK(decision.source == UrlSource::kRefused);
  CHECK(decision.refusal.find("longer than") != std::string::npos);
  // Short enough itself, but too long once joined to the page's folder.
  reference.resize(kMaxUrlBytes - 5);
  // 4091 bytes plus the 26 of the page's origin and "/dir/" make 4117, over the limit of 4096. The
  // path alone would be exactly 4096.
  CHECK(DecideUrl(PageAccess(), reference).source == UrlSource::kRefused);
}

TEST_CASE("allowed origins are written as http://host[:port]") {
  struct Case {
    const char* text;
    const char* origin;  // null: refused
  };
  // Accepted rows come out in one form: lower-case host, port 80 dropped, a lone trailing slash
  // removed.
  const Case kCases[] = {
      {"http://Example.COM", "http://example.com"},
      {"http://example.com:80", "http://example.com"},
      {"http://example.com:8000/", "http://example.com:8000"},
      {"http://[::1]:8000", "http://[::1]:8000"},
      {"http://example.com/x", nullptr},
      {"http://example.com?x", nullptr},
      {"https://example.com", nullptr},
      {"example.com", nullptr},
      {"http://a b", nullptr},
      {"", nullptr},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    std::string origin, error;
    bool ok = NormalizeOrigin(c.text, &origin, &error);
    CHECK(ok == (c.origin != nullptr));
    // The null test is needed again because a failed CHECK above does not stop the row, and a
    // string must not be compared with a null pointer.
    if (ok && c.origin != nullptr) CHECK(origin == c.origin);
  }
}

}  // namespace
}  // namespace vesk_host
