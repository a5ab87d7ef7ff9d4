// Maps a request target to a file of the web folder. Only regular files
// inside the folder are served, after percent-decoding and after resolving
// symbolic links: "..", "." and NUL in any spelling, absolute forms and
// links that lead out of the folder are refused.
#ifndef HOST_URL_STATIC_FILES_H_
#define HOST_URL_STATIC_FILES_H_

#include <string>

namespace vesk_host {

struct StaticFile {
  int status = 404;  // 200, 400 (malformed target) or 404
  std::string path;  // the resolved file when the status is 200
  std::string content_type;
};

// |root| must be the canonical path of the web folder (no trailing '/').
StaticFile ResolveStaticFile(const std::string& root,
                             const std::string& target);

// Decodes %XX escapes; false for a malformed escape.
bool PercentDecode(const std::string& text, std::string* decoded);

// The content type for |path|'s extension (application/octet-stream for
// unknown ones).
std::string ContentTypeFor(const std::string& path);

}  // namespace vesk_host

#endif  // HOST_URL_STATIC_FILES_H_
