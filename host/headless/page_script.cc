// Parsing of page scripts. The text is untrusted: every token is checked
// for form and range, and the first mistake is reported with its line.
#include "host/headless/page_script.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/base/limits.h"
#include "host/base/text_escape.h"

namespace vesk_host {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The largest coordinate or force a script may give; far beyond any view.
constexpr double kMaxMagnitude = 1e9;

class LineParser {
 public:
  LineParser(int line, std::vector<std::string> tokens, std::string* error)
      : line_(line), tokens_(std::move(tokens)), error_(error) {}

  const std::string& command() const { return tokens_[0]; }
  size_t size() const { return tokens_.size(); }
  const std::string& token(size_t i) const { return tokens_[i]; }

  // Script bytes quoted in |what| are escaped: they reach a terminal.
  bool Fail(const std::string& what) {
    *error_ = "line " + std::to_string(line_) + ": " + EscapeForTerminal(what);
    return false;
  }
  bool WantCount(size_t count, const char* usage) {
    if (tokens_.size() == count) return true;
    return Fail(std::string("'") + command() + "' wants: " + usage);
  }

  bool Integer(size_t i, const char* what, int64_t min, int64_t max,
               int64_t* value) {
    const std::string& text = tokens_[i];
    char* end = nullptr;
    errno = 0;
    long long parsed = strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || parsed < min ||
        parsed > max) {
      return Fail(std::string(what) + " must be a whole number from " +
                  std::to_string(min) + " to " + std::to_string(max) +
                  ", not '" + text + "'");
    }
    *value = parsed;
    return true;
  }
  bool Number(size_t i, const char* what, double* value) {
    const std::string& text = tokens_[i];
    char* end = nullptr;
    double parsed = strtod(text.c_str(), &end);
    // Only plain decimal numbers: no hexadecimal, infinity or NaN forms.
    bool plain = text.find_first_not_of("0123456789+-.eE") == std::string::npos;
    if (text.empty() || *end != '\0' || !plain || !std::isfinite(parsed) ||
        std::fabs(parsed) > kMaxMagnitude) {
      return Fail(std::string(what) + " must be a number within +-1e9, not '" +
                  text + "'");
    }
    *value = parsed;
    return true;
  }
  bool Flag(size_t i, const char* what, bool* value) {
    const std::string& text = tokens_[i];
    if (text == "1" || text == "true") {
      *value = true;
    } else if (text == "0" || text == "false") {
      *value = false;
    } else {
      return Fail(std::string(what) + " must be 0, 1, false or true, not '" +
                  text + "'");
    }
    return true;
  }
  // FORCE TRAILS SSE2 starting at token |i|.
  bool PaintArguments(size_t i, PageStep* step) {
    return Number(i, "FORCE", &step->force) &&
           Flag(i + 1, "TRAILS", &step->keep_trails) &&
           Flag(i + 2, "SSE2", &step->use_sse2);
  }

 private:
  int line_;
  std::vector<std::string> tokens_;
  std::string* error_;
};

std::vector<std::string> Tokens(const std::string& line) {
  std::string text = line.substr(0, line.find('#'));
  std::istringstream stream(text);
  std::vector<std::string> tokens;
  std::string token;
  while (stream >> token) tokens.push_back(token);
  return tokens;
}

// The generic commands read their lines with QuotedTokens.
bool IsGenericCommand(const std::string& command) {
  return command == "call" || command == "get" || command == "set" ||
         command == "expect" || command == "wait" || command == "wait-until";
}

constexpr size_t kMaxNameBytes = 256;
constexpr size_t kMaxArguments = 64;
constexpr size_t kMaxStringLiteralBytes = 65536;

// A token of a generic command's line; a quoted one is a string literal,
// its escapes resolved.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits |line| at blanks; "..." is one token (with \" \\ \n \t
// escapes) and '#' outside one starts a comment. False with |error| set
// for an unclosed string or an unknown escape.
bool QuotedTokens(const std::string& line, std::vector<Token>* tokens,
                  std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token token;
    if (c != '"') {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' &&
             line[i] != '\r' && line[i] != '#' && line[i] != '"') {
        token.text.push_back(line[i++]);
      }
      tokens->push_back(std::move(token));
      continue;
    }
    token.quoted = true;
    ++i;
    bool closed = false;
    while (i < line.size()) {
      char d = line[i++];
      if (d == '"') {
        closed = true;
        break;
      }
      if (d == '\\') {
        if (i >= line.size()) break;
        char escaped = line[i++];
        switch (escaped) {
          case '"':
          case '\\':
            d = escaped;
            break;
          case 'n':
            d = '\n';
            break;
          case 't':
            d = '\t';
            break;
          default:
            *error = std::string("unknown escape \\") + escaped +
                     " in a string";
            return false;
        }
      }
      token.text.push_back(d);
    }
    if (!closed) {
      *error = "a string without its closing '\"'";
      return false;
    }
    if (token.text.size() > kMaxStringLiteralBytes) {
      *error = "a string longer than " +
               std::to_string(kMaxStringLiteralBytes) + " bytes";
      return false;
    }
    tokens->push_back(std::move(token));
  }
  return true;
}

bool IsPlainName(const Token& token) {
  if (token.quoted || token.text.empty() ||
      token.text.size() > kMaxNameBytes) {
    return false;
  }
  for (char c : token.text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (!plain) return false;
  }
  return true;
}

// The literal |token| stands for; false for anything else.
bool Literal(const Token& token, ScriptValue* value) {
  const std::string& text = token.text;
  if (token.quoted) {
    *value = ScriptValue::String(text);
    return true;
  }
  if (text == "true" || text == "false") {
    *value = ScriptValue::Bool(text == "true");
    return true;
  }
  if (text == "null") {
    *value = ScriptValue::Null();
    return true;
  }
  if (text == "undefined") {
    *value = ScriptValue::Undefined();
    return true;
  }
  if (text.empty() ||
      text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
    return false;
  }
  if (text.find_first_of(".eE") == std::string::npos) {
    char* end = nullptr;
    errno = 0;
    long long whole = strtoll(text.c_str(), &end, 10);
    if (*end == '\0' && errno != ERANGE && whole >= INT32_MIN &&
        whole <= INT32_MAX) {
      *value = ScriptValue::Int32(static_cast<int32_t>(whole));
      return true;
    }
  }
  char* end = nullptr;
  double number = strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(number)) return false;
  *value = ScriptValue::Double(number);
  return true;
}

// Parses one generic command's line into |step|.
class GenericParser {
 public:
  GenericParser(int line, std::vector<Token> tokens, std::string* error)
      : line_(line), tokens_(std::move(tokens)), error_(error) {}

  bool Parse(PageStep* step) {
    const std::string command = tokens_[0].text;
    if (command == "wait") {
      step->kind = PageStep::Kind::kWait;
      return Want(tokens_.size() == 2, "wait MS") &&
             Milliseconds(1, &step->wait_ms);
    }
    if (command == "set") {
      step->kind = PageStep::Kind::kSet;
      return Want(tokens_.size() == 3, "set NAME VALUE") &&
             Name(1, step) && Value(2, &step->value);
    }
    if (command == "wait-until") {
      step->kind = PageStep::Kind::kWaitUntil;
      const char* usage = "wait-until get NAME == VALUE timeout MS";
      return Want(tokens_.size() == 7 && Is(1, "get") && Is(3, "==") &&
                      Is(5, "timeout"),
                  usage) &&
             Name(2, step) && Value(4, &step->value) &&
             Milliseconds(6, &step->wait_ms) && Expected(step);
    }
    if (command == "expect") {
      if (!Want(tokens_.size() >= 3 && (Is(1, "call") || Is(1, "get")),
                "expect call NAME ARG... == VALUE | expect get NAME == "
                "VALUE")) {
        return false;
      }
      size_t equals = tokens_.size() - 2;
      if (!Want(Is(equals, "=="), "expect ... == VALUE") ||
          !Value(equals + 1, &step->value)) {
        return false;
      }
      tokens_.resize(equals);
      step->has_expected = true;
    }
    // "call NAME ..." or "get NAME", after "expect" or not.
    size_t verb_at = command == "expect" ? 1 : 0;
    const std::string verb = tokens_[verb_at].text;
    size_t name_at = verb_at + 1;
    if (verb == "get") {
      step->kind = PageStep::Kind::kGet;
      return Want(tokens_.size() == name_at + 1, "get NAME") &&
             Name(name_at, step);
    }
    step->kind = PageStep::Kind::kCall;
    if (!Want(tokens_.size() > name_at, "call NAME ARG...") ||
        !Name(name_at, step)) {
      return false;
    }
    if (tokens_.size() - name_at - 1 > kMaxArguments) {
      return Fail("more than " + std::to_string(kMaxArguments) +
                  " arguments");
    }
    for (size_t a = name_at + 1; a < tokens_.size(); ++a) {
      ScriptValue argument;
      if (!Value(a, &argument)) return false;
      step->arguments.push_back(std::move(argument));
    }
    return true;
  }

  bool Fail(const std::string& what) {
    *error_ = "line " + std::to_string(line_) + ": " + EscapeForTerminal(what);
    return false;
  }

 private:
  bool Is(size_t i, const char* word) const {
    return i < tokens_.size() && !tokens_[i].quoted && tokens_[i].text == word;
  }
  bool Want(bool ok, const char* usage) {
    return ok || Fail(std::string("'") + tokens_[0].text + "' wants: " + usage);
  }
  bool Name(size_t i, PageStep* step) {
    if (!IsPlainName(tokens_[i])) {
      return Fail("NAME must be a plain name of letters, digits, '_' and "
                  "'$', not '" +
                  tokens_[i].text.substr(0, 80) + "'");
    }
    step->name = tokens_[i].text;
    return true;
  }
  bool Value(size_t i, ScriptValue* value) {
    if (Literal(tokens_[i], value)) return true;
    return Fail("'" + tokens_[i].text.substr(0, 80) +
                "' is no literal (a number, \"string\", true, false, null "
                "or undefined)");
  }
  bool Milliseconds(size_t i, int64_t* ms) {
    const std::string& text = tokens_[i].text;
    char* end = nullptr;
    errno = 0;
    long long parsed = strtoll(text.c_str(), &end, 10);
    if (tokens_[i].quoted || text.empty() || *end != '\0' ||
        errno == ERANGE || parsed < 0 || parsed > kMaxWaitMs ||
        text.find_first_not_of("0123456789") != std::string::npos) {
      return Fail("MS must be a whole number from 0 to " +
                  std::to_string(kMaxWaitMs) + ", not '" + text + "'");
    }
    *ms = parsed;
    return true;
  }
  bool Expected(PageStep* step) {
    step->has_expected = true;
    return true;
  }

  int line_;
  std::vector<Token> tokens_;
  std::string* error_;
};

}  // namespace

bool SameScriptAnswer(const ScriptValue& a, const ScriptValue& b) {
  if (a == b) return true;
  auto number = [](const ScriptValue& v, double* out) {
    if (v.type == ScriptValue::Type::kInt32) {
      *out = v.int_value;
      return true;
    }
    if (v.type == ScriptValue::Type::kDouble) {
      *out = v.double_value;
      return true;
    }
    return false;
  };
  double x = 0, y = 0;
  return number(a, &x) && number(b, &y) && x == y;
}

uint64_t ViewMemoryBytes(int32_t width, int32_t height) {
  uint64_t pixel_bytes = static_cast<uint64_t>(width) * height * 4;
  uint64_t image_bytes = (pixel_bytes + kAllocationGranularity - 1) /
                         kAllocationGranularity * kAllocationGranularity;
  return pixel_bytes + image_bytes;
}

bool ViewFitsModuleMemory(int32_t width, int32_t height) {
  return ViewMemoryBytes(width, height) <= kMaxModuleMemoryBytes;
}

namespace {

bool ParseView(LineParser& p, PageStep* step) {
  if (!p.WantCount(3, "view W H")) return false;
  int64_t width = 0, height = 0;
  if (!p.Integer(1, "W", 0, kMaxImageDimension, &width) ||
      !p.Integer(2, "H", 0, kMaxImageDimension, &height)) {
    return false;
  }
  if (!ViewFitsModuleMemory(static_cast<int32_t>(width),
                            static_cast<int32_t>(height))) {
    return p.Fail(
        "a view of " + std::to_string(width) + "x" + std::to_string(height) +
        " cannot be shown: its 2D context and image need " +
        std::to_string(ViewMemoryBytes(static_cast<int32_t>(width),
                                       static_cast<int32_t>(height)) >>
                       20) +
        " MiB, more than the module's " +
        std::to_string(kMaxModuleMemoryBytes >> 20) + " MiB (at most " +
        std::to_string(kMaxViewPixels) + " pixels)");
  }
  step->kind = PageStep::Kind::kView;
  step->width = static_cast<int32_t>(width);
  step->height = static_cast<int32_t>(height);
  return true;
}

bool ParseInit(LineParser& p, PageStep* step) {
  if (!p.WantCount(2, "init N")) return false;
  int64_t count = 0;
  if (!p.Integer(1, "N", 0, INT32_MAX, &count)) return false;
  step->kind = PageStep::Kind::kInit;
  step->count = static_cast<int32_t>(count);
  return true;
}

bool ParsePaint(LineParser& p, PageStep* step) {
  const char* usage = "paint X Y FORCE TRAILS SSE2 [repeat N]";
  if (p.size() != 6 && p.size() != 8) return p.WantCount(6, usage);
  step->kind = PageStep::Kind::kPaint;
  step->frames = 1;
  if (!p.Number(1, "X", &step->x0) || !p.Number(2, "Y", &step->y0) ||
      !p.PaintArguments(3, step)) {
    return false;
  }
  if (p.size() == 8) {
    if (p.token(6) != "repeat") return p.WantCount(6, usage);
    if (!p.Integer(7, "N", 1, kMaxPageFrames, &step->frames)) return false;
  }
  return true;
}

bool ParsePath(LineParser& p, PageStep* step) {
  if (p.size() >= 2 && p.token(1) == "circle") {
    if (!p.WantCount(9, "path circle CX CY R FRAMES FORCE TRAILS SSE2")) {
      return false;
    }
    step->kind = PageStep::Kind::kCircle;
    return p.Number(2, "CX", &step->x0) && p.Number(3, "CY", &step->y0) &&
           p.Number(4, "R", &step->radius) &&
           p.Integer(5, "FRAMES", 1, kMaxPageFrames, &step->frames) &&
           p.PaintArguments(6, step);
  }
  if (p.size() >= 2 && p.token(1) == "line") {
    if (!p.WantCount(10, "path line X0 Y0 X1 Y1 FRAMES FORCE TRAILS SSE2")) {
      return false;
    }
    step->kind = PageStep::Kind::kLine;
    return p.Number(2, "X0", &step->x0) && p.Number(3, "Y0", &step->y0) &&
           p.Number(4, "X1", &step->x1) && p.Number(5, "Y1", &step->y1) &&
           p.Integer(6, "FRAMES", 1, kMaxPageFrames, &step->frames) &&
           p.PaintArguments(7, step);
  }
  return p.Fail("'path' wants 'circle' or 'line'");
}

bool ParseAudio(LineParser& p, PageScript* script) {
  if (!p.WantCount(3, "audio wav FILE")) return false;
  if (p.token(1) != "wav") return p.Fail("'audio' wants 'wav'");
  if (!script->audio_wav.empty()) {
    return p.Fail("the audio goes to one WAV file only");
  }
  if (!IsPlainRelativeDirectory(p.token(2))) {
    return p.Fail("FILE must be a relative path of plain names, not '" +
                  p.token(2) + "'");
  }
  script->audio_wav = p.token(2);
  return true;
}

bool ParsePngShown(LineParser& p, PageStep* step) {
  if (!p.WantCount(3, "png shown FILE")) return false;
  if (!IsPlainRelativeDirectory(p.token(2))) {
    return p.Fail("FILE must be a relative path of plain names, not '" +
                  p.token(2) + "'");
  }
  step->kind = PageStep::Kind::kPngShown;
  step->name = p.token(2);
  return true;
}

bool ParsePng(LineParser& p, PngRequest* png) {
  if (!p.WantCount(4, "png every K DIR | png frames A,B,C DIR | png shown "
                      "FILE")) {
    return false;
  }
  if (p.token(1) == "every") {
    if (!p.Integer(2, "K", 1, kMaxPageFrames, &png->every)) return false;
  } else if (p.token(1) == "frames") {
    std::istringstream list(p.token(2));
    std::string item;
    while (std::getline(list, item, ',')) {
      char* end = nullptr;
      errno = 0;
      long long frame = strtoll(item.c_str(), &end, 10);
      if (item.empty() || *end != '\0' || errno == ERANGE || frame < 1 ||
          frame > kMaxPageFrames ||
          item.find_first_not_of("0123456789") != std::string::npos) {
        return p.Fail("frame numbers are whole numbers from 1, not '" + item +
                      "'");
      }
      png->frames.insert(frame);
    }
    if (png->frames.empty() || p.token(2).back() == ',') {
      return p.Fail("'png frames' wants a list such as 1,10,100");
    }
  } else {
    return p.Fail("'png' wants 'every' or 'frames'");
  }
  if (!IsPlainRelativeDirectory(p.token(3))) {
    return p.Fail("DIR must be a relative directory of plain names, not '" +
                  p.token(3) + "'");
  }
  png->directory = p.token(3);
  return true;
}

}  // namespace

void PageStep::CentreOf(int64_t k, double* x, double* y) const {
  switch (kind) {
    case Kind::kCircle: {
      double angle =
          2.0 * kPi * static_cast<double>(k) / static_cast<double>(frames);
      *x = x0 + radius * std::cos(angle);
      *y = y0 + radius * std::sin(angle);
      return;
    }
    case Kind::kLine: {
      double t = frames > 1
                     ? static_cast<double>(k) / static_cast<double>(frames - 1)
                     : 0.0;
      *x = x0 + (x1 - x0) * t;
      *y = y0 + (y1 - y0) * t;
      return;
    }
    default:
      *x = x0;
      *y = y0;
      return;
  }
}

int64_t PageScript::TotalFrames() const {
  int64_t total = 0;
  for (const PageStep& step : steps) total += step.frames;
  return total;
}

const std::string* PageScript::PngDirectoryOf(int64_t frame) const {
  for (const PngRequest& request : png) {
    if (request.every > 0 ? frame % request.every == 0
                          : request.frames.count(frame) != 0) {
      return &request.directory;
    }
  }
  return nullptr;
}

bool IsPlainRelativeDirectory(const std::string& directory) {
  if (directory.empty() || directory.size() > 200) return false;
  std::istringstream parts(directory);
  std::string part;
  size_t count = 0;
  while (std::getline(parts, part, '/')) {
    ++count;
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
      if (!plain) return false;
    }
  }
  // A trailing slash leaves an empty last part that getline does not see.
  return count > 0 && directory.back() != '/';
}

bool ParsePageScript(const std::string& text, PageScript* script,
                     std::string* error) {
  *script = PageScript();
  std::istringstream lines(text);
  std::string line_text;
  int line = 0;
  int64_t total_frames = 0;
  while (std::getline(lines, line_text)) {
    ++line;
    if (!line_text.empty() && line_text.back() == '\r') line_text.pop_back();
    std::vector<std::string> tokens = Tokens(line_text);
    if (tokens.empty()) continue;
    if (IsInputCommand(tokens[0])) {
      // Quoted like the generic commands: char " " and char "#".
      std::vector<Token> quoted;
      std::vector<std::string> words;
      std::string why;
      PageStep step;
      step.line = line;
      step.kind = PageStep::Kind::kInput;
      bool parsed = QuotedTokens(line_text, &quoted, &why);
      for (Token& token : quoted) words.push_back(std::move(token.text));
      if (!parsed || !ParseInputCommand(words, &step.input, &why)) {
        *error = "line " + std::to_string(line) + ": " + why;
        return false;
      }
      script->steps.push_back(std::move(step));
      continue;
    }
    if (IsGenericCommand(tokens[0])) {
      std::vector<Token> quoted;
      std::string why;
      if (!QuotedTokens(line_text, &quoted, &why)) {
        *error = "line " + std::to_string(line) + ": " + why;
        return false;
      }
      PageStep step;
      step.line = line;
      GenericParser generic(line, std::move(quoted), error);
      if (!generic.Parse(&step)) return false;
      script->steps.push_back(std::move(step));
      continue;
    }
    LineParser p(line, std::move(tokens), error);
    const std::string& command = p.command();
    if (command == "png" && p.size() >= 2 && p.token(1) == "shown") {
      PageStep step;
      step.line = line;
      if (!ParsePngShown(p, &step)) return false;
      script->steps.push_back(std::move(step));
      continue;
    }
    if (command == "png") {
      PngRequest png;
      png.line = line;
      if (!ParsePng(p, &png)) return false;
      script->png.push_back(std::move(png));
      continue;
    }
    if (command == "audio") {
      if (!ParseAudio(p, script)) return false;
      script->audio_wav_line = line;
      continue;
    }
    PageStep step;
    step.line = line;
    bool parsed;
    if (command == "view") {
      parsed = ParseView(p, &step);
    } else if (command == "init") {
      parsed = ParseInit(p, &step);
    } else if (command == "paint") {
      parsed = ParsePaint(p, &step);
    } else if (command == "path") {
      parsed = ParsePath(p, &step);
    } else {
      return p.Fail("unknown command '" + command +
                    "' (view, init, paint, path, png, audio, call, get, "
                    "set, expect, wait, wait-until, mouse, wheel, key, char, "
                    "focus)");
    }
    if (!parsed) return false;
    total_frames += step.frames;
    if (total_frames > kMaxPageFrames) {
      return p.Fail("more than " + std::to_string(kMaxPageFrames) +
                    " frames in all");
    }
    script->steps.push_back(step);
  }
  if (script->steps.empty()) {
    *error = "line " + std::to_string(line) + ": the script does nothing";
    return false;
  }
  return true;
}

bool LoadPageScript(const std::string& path, PageScript* script,
                    std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = path + ": cannot be read";
    return false;
  }
  std::string text;
  char buffer[4096];
  while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxPageScriptBytes) {
      *error = path + ": longer than " + std::to_string(kMaxPageScriptBytes) +
               " bytes";
      return false;
    }
  }
  if (file.bad()) {
    *error = path + ": cannot be read";
    return false;
  }
  if (!ParsePageScript(text, script, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace vesk_host
