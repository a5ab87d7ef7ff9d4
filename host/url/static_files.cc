// Resolution of static file requests.
#include "host/url/static_files.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>

namespace vesk_host {

namespace {

// Turns a request target into a status, a resolved path and a content type. ResolveStaticFile cuts
// off query and fragment, percent-decodes once, checks the path's components and then lets
// realpath follow links, so the folder check runs on the name the file system really uses. The
// result starts as 404, so a plain early return means not found, while a malformed target sets 400
// first.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool PercentDecode(const std::string& text, std::string* decoded) {
  decoded->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded->push_back(text[i]);
      continue;
    }
    // An escape needs two more characters: "%4" is refused because 0 + 2 reaches its size of 2,
    // while "%41" passes and gives 4 * 16 + 1 = 65, an 'A'.
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]);
    int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    decoded->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

std::string ContentTypeFor(const std::string& path) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/plain; charset=utf-8"},
      {".wav", "audio/wav"},
  };
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot counts only after the last slash, so "dir.js/file" has no extension. The comparison
  // below is case-sensitive.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string extension = path.substr(dot);
    for (const auto& entry : kTypes) {
      if (extension == entry.extension) return entry.type;
    }
  }
  return "application/octet-stream";
}

StaticFile ResolveStaticFile(const std::string& root,
                             const std::string& target) {
  StaticFile file;
  std::string raw = target.substr(0, target.find_first_of("?#"));
  if (raw.empty() || raw[0] != '/') {
    file.status = 400;
    return file;
  }
  std::string path;
  // A NUL would end the C string given to realpath early, so another name than the checked one
  // would be looked up.
  if (!PercentDecode(raw, &path) || path.find('\0') != std::string::npos) {
    file.status = 400;
    return file;
  }
  if (path.back() == '/') path += "index.html";
  // No component may step out or stay put, however it was spelled.
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string component = path.substr(start, slash - start);
    if (component == "." || component == "..") return file;
    start = slash + 1;
  }
  char resolved[PATH_MAX];
  std::string joined = root + path;
  if (joined.size() >= PATH_MAX ||
      realpath(joined.c_str(), resolved) == nullptr) {
    return file;
  }
  std::string real(resolved);
  // The '/' after the prefix matters: with the root "/w/web", the path "/w/web2/a" shares the
  // first six characters but has '2' at index 6.
  if (real.size() <= root.size() + 1 ||
      real.compare(0, root.size(), root) != 0 || real[root.size()] != '/') {
    return file;
  }
  struct stat info;
  if (stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return file;
  file.status = 200;
  file.path = real;
  file.content_type = ContentTypeFor(real);
  return file;
}

}  // namespace vesk_host
