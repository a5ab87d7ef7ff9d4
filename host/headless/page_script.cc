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
#include "host/headless/page_input_commands.h"

namespace vesk_host {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The largest coordinate or force a script may give; far beyond any view.
constexpr double kMaxMagnitude = 1e9;

// Counted in bytes. IsPlainName refuses a longer name, so every method or property name that
// reaches a step is at most this long.
constexpr size_t kMaxNameBytes = 256;
// Arguments after the NAME of a call; the verb, the name and an expected answer do not count
// towards it.
constexpr size_t kMaxArguments = 64;
constexpr size_t kMaxStringLiteralBytes = 65536;

// A word of a script line; a quoted one is a string literal, its escapes
// resolved.
struct Token {
  // For a quoted word this is the content without its quotes, so it may be empty or hold white
  // space and '#'. An unquoted word has at least one byte.
  std::string text;
  // Keeps "true" the string apart from true the boolean once the quotes are gone; Literal,
  // IsPlainName, Is and Milliseconds look at it.
  bool quoted = false;
};

// How a command's line is split into words: white space separates them
// and '#' outside a string starts a comment. The particle and output
// commands take plain words, in which a '"' is just a byte; the generic
// commands take literals as well: "..." is one word (with \" \\ \n \t
// escapes) in which '#' and white space are bytes of the string.
enum class Words { kPlain, kLiterals };

// Spelled out instead of calling isspace, which depends on the locale and is undefined for
// negative char values, such as bytes above 127 where char is signed.
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Reads the string literal that starts after the '"' at |*i| - 1 into
// |token|. False with |error| set for an unclosed string, an unknown escape
// or one too long.
bool ReadStringLiteral(const std::string& line, size_t* i, Token* token,
                       std::string* error) {
  // Set before any byte is read, so that the empty string "" still counts as a literal and not as
  // an empty word.
  token->quoted = true;
  // Tells the closing quote from the end of the line: the loop ends on both, and only the quote
  // makes the string complete.
  bool closed = false;
  while (*i < line.size()) {
    char d = line[(*i)++];
    if (d == '"') {
      closed = true;
      break;
    }
    if (d == '\\') {
      // A backslash as the last byte of the line has nothing to escape; leaving here reports the
      // string as unclosed and avoids reading past the end.
      if (*i >= line.size()) break;
      char escaped = line[(*i)++];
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
          *error = "unknown escape \\" +
                   EscapeForTerminal(std::string(1, escaped)) + " in a string";
          return false;
      }
    }
    token->text.push_back(d);
  }
  if (!closed) {
    *error = "a string without its closing '\"'";
    return false;
  }
  // Measured on the resolved text, so \n written as two bytes in the script counts as one. The
  // check comes after the loop; the token can grow no longer than the line itself.
  if (token->text.size() > kMaxStringLiteralBytes) {
    *error = "a string longer than " + std::to_string(kMaxStringLiteralBytes) +
             " bytes";
    return false;
  }
  return true;
}

// Splits |line| into words as |words| says. False with |error| set when a
// string literal is malformed.
bool Tokenize(const std::string& line, Words words, std::vector<Token>* tokens,
              std::string* error) {
  // With kPlain the string branch below is never entered, and that branch is the one way to return
  // false. ParsePageScript relies on this when it ignores the result of its first split.
  const bool literals = words == Words::kLiterals;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (IsSeparator(c)) {
      ++i;
      continue;
    }
    // Reached only between words or right after one, since the loop below stops at '#': "init 5#x"
    // gives the words init and 5. A '#' within a literal has been consumed by ReadStringLiteral
    // already.
    if (c == '#') break;
    Token token;
    if (literals && c == '"') {
      ++i;
      if (!ReadStringLiteral(line, &i, &token, error)) return false;
    } else {
      // In literal mode a quote also ends the word, so f"a" becomes the two words f and "a". The
      // byte at |i| has passed all these tests on entry, so the word takes at least one byte and
      // the outer loop moves on.
      while (i < line.size() && !IsSeparator(line[i]) && line[i] != '#' &&
             !(literals && line[i] == '"')) {
        token.text.push_back(line[i++]);
      }
    }
    tokens->push_back(std::move(token));
  }
  return true;
}

bool IsPlainName(const Token& token) {
  // A quoted word is refused even if its letters would do, so get "x" is an error while get x is
  // not.
  if (token.quoted || token.text.empty() || token.text.size() > kMaxNameBytes) {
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
  // The order matters: a quoted word is a string whatever it spells, then come the keywords, and
  // what remains must be a number.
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
  // The allowed bytes keep out forms strtod would take, such as hexadecimal, "inf" and "nan". They
  // do not make a number yet: "1-2" passes here and is refused below because strtod stops at the
  // '-'.
  if (text.empty() ||
      text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
    return false;
  }
  // Without a point or exponent the word is tried as an int first. 2147483647 becomes an Int32;
  // 2147483648 is one past the range, falls through to strtod and becomes a Double. 1.0 skips this
  // branch and is a Double too.
  if (text.find_first_of(".eE") == std::string::npos) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise make a good number fail.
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
  // An exponent too large, as in 1e999, yields infinity and is refused here, so a parsed number is
  // always finite.
  if (*end != '\0' || !std::isfinite(number)) return false;
  *value = ScriptValue::Double(number);
  return true;
}

// The words of one command's line and the checks of each kind of word. A
// check that fails sets the error, naming the line, and returns false.
class LineParser {
 public:
  // |tokens| must not be empty, because command() reads word 0 unchecked. |error| is kept as a
  // pointer and must outlive the parser.
  LineParser(int line, std::vector<Token> tokens, std::string* error)
      : line_(line), tokens_(std::move(tokens)), error_(error) {}

  int line() const { return line_; }
  const std::string& command() const { return tokens_[0].text; }
  size_t size() const { return tokens_.size(); }
  // No bounds check: callers compare size() or use WantCount before they index. Is() does its own
  // check.
  const std::string& token(size_t i) const { return tokens_[i].text; }
  // Drops the words from |count| on.
  void Truncate(size_t count) { tokens_.resize(count); }

  // Script bytes quoted in |what| are escaped: they reach a terminal.
  bool Fail(const std::string& what) {
    *error_ = "line " + std::to_string(line_) + ": " + EscapeForTerminal(what);
    return false;
  }
  // Fails with the command's usage unless |ok|.
  bool Want(bool ok, const char* usage) {
    // Fail always returns false, so the result is simply |ok|, and the message is built only when
    // needed. This lets the parsers chain their checks with && and stop at the first mistake.
    return ok || Fail("'" + command() + "' wants: " + usage);
  }
  bool WantCount(size_t count, const char* usage) {
    return Want(tokens_.size() == count, usage);
  }
  // Whether word |i| is there and is |word| (not quoted).
  bool Is(size_t i, const char* word) const {
    return i < tokens_.size() && !tokens_[i].quoted && tokens_[i].text == word;
  }

  // The bounds are inclusive. Callers that store the result in an int32_t pass limits within that
  // range, which is what makes their casts lossless.
  bool Integer(size_t i, const char* what, int64_t min, int64_t max,
               int64_t* value) {
    const std::string& text = token(i);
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
    const std::string& text = token(i);
    char* end = nullptr;
    double parsed = strtod(text.c_str(), &end);
    // Only plain decimal numbers: no hexadecimal, infinity or NaN forms.
    bool plain = text.find_first_not_of("0123456789+-.eE") == std::string::npos;
    // The magnitude test works on both signs: -1e9 passes and -1000000001 does not. CentreOf then
    // adds and multiplies values small enough to stay finite.
    if (text.empty() || *end != '\0' || !plain || !std::isfinite(parsed) ||
        std::fabs(parsed) > kMaxMagnitude) {
      return Fail(std::string(what) + " must be a number within +-1e9, not '" +
                  text + "'");
    }
    *value = parsed;
    return true;
  }
  bool Flag(size_t i, const char* what, bool* value) {
    const std::string& text = token(i);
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
  // FORCE TRAILS SSE2 starting at word |i|.
  bool PaintArguments(size_t i, PageStep* step) {
    // Fills the three words from |i| on without checking that they exist; the caller has to settle
    // the word count first. The step may be partly filled on failure, which does no harm as Append
    // drops it.
    return Number(i, "FORCE", &step->force) &&
           Flag(i + 1, "TRAILS", &step->keep_trails) &&
           Flag(i + 2, "SSE2", &step->use_sse2);
  }
  // Shared by get, set, call and wait-until. The message quotes only the first 80 bytes, since the
  // word may be a literal of many thousands.
  bool Name(size_t i, PageStep* step) {
    if (!IsPlainName(tokens_[i])) {
      return Fail(
          "NAME must be a plain name of letters, digits, '_' and "
          "'$', not '" +
          token(i).substr(0, 80) + "'");
    }
    step->name = token(i);
    return true;
  }
  bool Value(size_t i, ScriptValue* value) {
    if (Literal(tokens_[i], value)) return true;
    return Fail("'" + token(i).substr(0, 80) +
                "' is no literal (a number, \"string\", true, false, null "
                "or undefined)");
  }
  // Stricter than Integer because wait and wait-until are split with literals: a quoted "5" is
  // refused, and the digits-only test also rules out a sign such as +5 and the leading blanks
  // strtoll would skip.
  bool Milliseconds(size_t i, int64_t* ms) {
    const std::string& text = token(i);
    char* end = nullptr;
    errno = 0;
    long long parsed = strtoll(text.c_str(), &end, 10);
    if (tokens_[i].quoted || text.empty() || *end != '\0' || errno == ERANGE ||
        parsed < 0 || parsed > kMaxWaitMs ||
        text.find_first_not_of("0123456789") != std::string::npos) {
      return Fail("MS must be a whole number from 0 to " +
                  std::to_string(kMaxWaitMs) + ", not '" + text + "'");
    }
    *ms = parsed;
    return true;
  }

 private:
  int line_;
  std::vector<Token> tokens_;
  std::string* error_;
};

}  // namespace

bool SameScriptAnswer(const ScriptValue& a, const ScriptValue& b) {
  // Settles strings, booleans, null and undefined as well as numbers of one type. What is left for
  // the code below is an int against a double: 1 and 1.0 are the same answer, while a string "1"
  // and the number 1 are not.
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
  // Every int32 value is exact as a double, so the comparison loses nothing on the way.
  double x = 0, y = 0;
  return number(a, &x) && number(b, &y) && x == y;
}

uint64_t ViewMemoryBytes(int32_t width, int32_t height) {
  // The cast comes first so that the whole product is computed in 64 bits. Both sizes must not be
  // negative, or they would turn into huge unsigned values. A view of 4096x8192 gives 134217728
  // bytes.
  uint64_t pixel_bytes = static_cast<uint64_t>(width) * height * 4;
  // Rounds up to the next multiple of the granularity; an exact multiple stays as it is, and 0
  // stays 0. Only the image is rounded, not the context's backing store.
  uint64_t image_bytes = (pixel_bytes + kAllocationGranularity - 1) /
                         kAllocationGranularity * kAllocationGranularity;
  return pixel_bytes + image_bytes;
}

bool ViewFitsModuleMemory(int32_t width, int32_t height) {
  // Exactly the limit still fits. The parser and the fuzz target share this test, so they cannot
  // disagree about a size.
  return ViewMemoryBytes(width, height) <= kMaxModuleMemoryBytes;
}

namespace {

bool ParseView(LineParser& p, PageStep* step) {
  if (!p.WantCount(3, "view W H")) return false;
  int64_t width = 0, height = 0;
  // Each side is limited before the product is looked at; two sides that are fine alone can still
  // be too much together.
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
  // The only lengths that fit are 6 words, or 8 with "repeat N". For any other length WantCount(6)
  // is bound to fail, so it serves to report the usage.
  if (p.size() != 6 && p.size() != 8) return p.WantCount(6, usage);
  step->kind = PageStep::Kind::kPaint;
  // The default when no repeat is given; PageStep starts with 0 frames, which would make the paint
  // count for nothing in the totals.
  step->frames = 1;
  if (!p.Number(1, "X", &step->x0) || !p.Number(2, "Y", &step->y0) ||
      !p.PaintArguments(3, step)) {
    return false;
  }
  if (p.size() == 8) {
    // The line has 8 words here, so this WantCount fails as well and gives the usage.
    if (p.token(6) != "repeat") return p.WantCount(6, usage);
    if (!p.Integer(7, "N", 1, kMaxPageFrames, &step->frames)) return false;
  }
  return true;
}

bool ParsePath(LineParser& p, PageStep* step) {
  // The size is tested first because token() does not check its index; a bare "path" falls through
  // to the error at the end.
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

bool ParsePngShown(LineParser& p, PageStep* step) {
  if (!p.WantCount(3, "png shown FILE")) return false;
  // FILE goes through the same check as a directory: the last part of the path is held to the same
  // rules as the ones before it.
  if (!IsPlainRelativeDirectory(p.token(2))) {
    return p.Fail("FILE must be a relative path of plain names, not '" +
                  p.token(2) + "'");
  }
  step->kind = PageStep::Kind::kPngShown;
  step->name = p.token(2);
  return true;
}

bool ParsePngRequest(LineParser& p, PngRequest* png) {
  if (!p.WantCount(4,
                   "png every K DIR | png frames A,B,C DIR | png shown "
                   "FILE")) {
    return false;
  }
  if (p.token(1) == "every") {
    // The minimum of 1 matters to PngDirectoryOf, which takes 0 as the sign that the frame list is
    // used and divides by |every| otherwise.
    if (!p.Integer(2, "K", 1, kMaxPageFrames, &png->every)) return false;
  } else if (p.token(1) == "frames") {
    std::istringstream list(p.token(2));
    std::string item;
    // An empty item, as in "1,,3", is refused by the checks below. The set sorts the frames and
    // merges duplicates, so "3,1,3" asks for frames 1 and 3.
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
    // getline gives no empty item after a final comma, so "1,2," would pass as 1 and 2 if the last
    // byte were not looked at.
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

bool ParseWait(LineParser& p, PageStep* step) {
  step->kind = PageStep::Kind::kWait;
  // The count is checked before the word is read; && keeps Milliseconds from indexing a word that
  // is not there.
  return p.WantCount(2, "wait MS") && p.Milliseconds(1, &step->wait_ms);
}

bool ParseSet(LineParser& p, PageStep* step) {
  step->kind = PageStep::Kind::kSet;
  return p.WantCount(3, "set NAME VALUE") && p.Name(1, step) &&
         p.Value(2, &step->value);
}

bool ParseWaitUntil(LineParser& p, PageStep* step) {
  step->kind = PageStep::Kind::kWaitUntil;
  step->has_expected = true;
  // The words are 0 wait-until, 1 get, 2 NAME, 3 ==, 4 VALUE, 5 timeout, 6 MS. The fixed ones must
  // be bare: Is refuses a quoted "==".
  return p.Want(p.size() == 7 && p.Is(1, "get") && p.Is(3, "==") &&
                    p.Is(5, "timeout"),
                "wait-until get NAME == VALUE timeout MS") &&
         p.Name(2, step) && p.Value(4, &step->value) &&
         p.Milliseconds(6, &step->wait_ms);
}

// "get NAME" or "call NAME ARG..." with the verb at word |verb_at|.
bool ParseCallOrGet(LineParser& p, size_t verb_at, PageStep* step) {
  // Word 0 for a plain call or get, word 1 after "expect"; all later positions follow from it, so
  // both forms share this code.
  const size_t name_at = verb_at + 1;
  if (p.token(verb_at) == "get") {
    step->kind = PageStep::Kind::kGet;
    return p.WantCount(name_at + 1, "get NAME") && p.Name(name_at, step);
  }
  step->kind = PageStep::Kind::kCall;
  if (!p.Want(p.size() > name_at, "call NAME ARG...") ||
      !p.Name(name_at, step)) {
    return false;
  }
  // Cannot wrap below zero, as the size was just found greater than |name_at|.
  if (p.size() - name_at - 1 > kMaxArguments) {
    return p.Fail("more than " + std::to_string(kMaxArguments) + " arguments");
  }
  // No argument leaves the list empty, which is a valid call. Each word must be a literal, so a
  // stray == in "call f 1 == 2" is an error here.
  for (size_t a = name_at + 1; a < p.size(); ++a) {
    ScriptValue argument;
    if (!p.Value(a, &argument)) return false;
    step->arguments.push_back(std::move(argument));
  }
  return true;
}

bool ParseCallOrGetCommand(LineParser& p, PageStep* step) {
  return ParseCallOrGet(p, 0, step);
}

// "expect call ..." or "expect get ...": the expected answer is taken off
// the end, the rest is read as the call or get it follows.
bool ParseExpect(LineParser& p, PageStep* step) {
  if (!p.Want(p.size() >= 3 && (p.Is(1, "call") || p.Is(1, "get")),
              "expect call NAME ARG... == VALUE | expect get NAME == VALUE")) {
    return false;
  }
  // At least 3 words are certain, so this does not wrap. For "expect call add 1 2 == 3" there are
  // 7 words: == is word 5 and the answer word 6.
  const size_t equals = p.size() - 2;
  if (!p.Want(p.Is(equals, "=="), "expect ... == VALUE") ||
      !p.Value(equals + 1, &step->value)) {
    return false;
  }
  // Must come after the answer was read, since it drops that word. The example is left with
  // "expect call add 1 2", and without this the == and the 3 would be taken for arguments.
  p.Truncate(equals);
  step->has_expected = true;
  return ParseCallOrGet(p, 1, step);
}

// Reads one item (a step, a PNG request) from the line with |parse| and
// appends it to |items|.
template <typename Item>
bool Append(LineParser& p, bool (*parse)(LineParser&, Item*),
            std::vector<Item>* items) {
  // Filled apart from the list and moved in only on success, so a parser may set fields before its
  // checks are done and a failed line adds nothing.
  Item item;
  item.line = p.line();
  if (!parse(p, &item)) return false;
  items->push_back(std::move(item));
  return true;
}

using StepParser = bool (*)(LineParser&, PageStep*);

// A command that adds the step |parse| reads to the script.
template <StepParser parse>
bool AddStep(LineParser& p, PageScript* script) {
  // The parser is a template argument, so each one gives a function of its own with the signature
  // the Command table needs.
  return Append(p, parse, &script->steps);
}

// "png shown FILE" is a step; "png every" and "png frames" ask for files.
bool ParsePng(LineParser& p, PageScript* script) {
  // Must be decided here, because the two forms end in different lists: a shown frame depends on
  // its place among the steps, while the other requests hold for the whole run.
  if (p.size() >= 2 && p.token(1) == "shown") {
    return Append(p, ParsePngShown, &script->steps);
  }
  return Append(p, ParsePngRequest, &script->png);
}

bool ParseAudio(LineParser& p, PageScript* script) {
  if (!p.WantCount(3, "audio wav FILE")) return false;
  if (p.token(1) != "wav") return p.Fail("'audio' wants 'wav'");
  // An empty name means no audio was asked for. IsPlainRelativeDirectory refuses an empty path, so
  // the first audio command always leaves the name set and a second one is caught.
  if (!script->audio_wav.empty()) {
    return p.Fail("the audio goes to one WAV file only");
  }
  if (!IsPlainRelativeDirectory(p.token(2))) {
    return p.Fail("FILE must be a relative path of plain names, not '" +
                  p.token(2) + "'");
  }
  script->audio_wav = p.token(2);
  script->audio_wav_line = p.line();
  return true;
}

// An input command (mouse, wheel, key, char, focus): its words, string
// literals resolved, become a page input event or focus change.
bool ParseInput(LineParser& p, PageStep* step) {
  std::vector<std::string> words;
  // The command itself is word 0 of the list. The quoted flags are not passed on, so key "a" and
  // key a look alike from here.
  for (size_t i = 0; i < p.size(); ++i) words.push_back(p.token(i));
  std::string why;
  step->kind = PageStep::Kind::kInput;
  return ParseInputCommand(words, &step->input, &why) || p.Fail(why);
}

struct Command {
  const char* name;
  // How the line is split for this command; ParsePageScript reads it before it calls |parse|.
  Words words;
  bool (*parse)(LineParser& p, PageScript* script);
};

// Every command of a page script, in the order the unknown-command error
// lists them.
const Command kCommands[] = {
    {"view", Words::kPlain, AddStep<ParseView>},
    {"init", Words::kPlain, AddStep<ParseInit>},
    {"paint", Words::kPlain, AddStep<ParsePaint>},
    {"path", Words::kPlain, AddStep<ParsePath>},
    {"png", Words::kPlain, ParsePng},
    {"audio", Words::kPlain, ParseAudio},
    {"call", Words::kLiterals, AddStep<ParseCallOrGetCommand>},
    {"get", Words::kLiterals, AddStep<ParseCallOrGetCommand>},
    {"set", Words::kLiterals, AddStep<ParseSet>},
    {"expect", Words::kLiterals, AddStep<ParseExpect>},
    {"wait", Words::kLiterals, AddStep<ParseWait>},
    {"wait-until", Words::kLiterals, AddStep<ParseWaitUntil>},
    // Quoted like the generic commands: char " " and char "#".
    {"mouse", Words::kLiterals, AddStep<ParseInput>},
    {"wheel", Words::kLiterals, AddStep<ParseInput>},
    {"key", Words::kLiterals, AddStep<ParseInput>},
    {"char", Words::kLiterals, AddStep<ParseInput>},
    {"focus", Words::kLiterals, AddStep<ParseInput>},
};

// Exact, case-sensitive match. The pointer is into the static table, so it stays valid; null means
// an unknown command.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

std::string CommandNames() {
  std::string names;
  for (const Command& command : kCommands) {
    if (!names.empty()) names += ", ";
    names += command.name;
  }
  return names;
}

}  // namespace

// Frame |k| counts from 0 within the step, unlike the run's frame numbers, which start at 1.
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
      // Dividing by frames - 1 puts the last frame on the end point: with 5 frames, k = 0..4 gives
      // t = 0, 0.25, 0.5, 0.75, 1. A single frame stays at the start and avoids 0 / 0. The circle
      // divides by |frames| instead, so its last frame stops one step short of the start and does
      // not repeat it.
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
  // Steps that paint nothing hold 0 frames. For a parsed script the sum is at most kMaxPageFrames,
  // as ParsePageScript checks it after each step.
  for (const PageStep& step : steps) total += step.frames;
  return total;
}

const std::string* PageScript::PngDirectoryOf(int64_t frame) const {
  // The first request that matches wins. With "png every 10 a" before "png frames 10 b", frame 10
  // goes to a alone.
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
    // An empty part comes from a leading slash or a double one, so this is also what refuses
    // absolute paths such as "/a".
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
    // getline removes only the '\n', and the file is read in binary mode, so lines ending in
    // "\r\n" still carry the '\r'.
    if (!line_text.empty() && line_text.back() == '\r') line_text.pop_back();
    std::vector<Token> tokens;
    std::string why;
    // The first split only serves to find the command. For char "#" it stops at the '#', but the
    // word char is already there.
    Tokenize(line_text, Words::kPlain, &tokens, &why);  // never fails
    if (tokens.empty()) continue;
    const Command* command = FindCommand(tokens[0].text);
    if (command != nullptr && command->words == Words::kLiterals) {
      // Tokenize appends, so the words of the first split have to go. Word 0 comes out the same,
      // as no command name contains a quote.
      tokens.clear();
      if (!Tokenize(line_text, Words::kLiterals, &tokens, &why)) {
        *error = "line " + std::to_string(line) + ": " + why;
        return false;
      }
    }
    LineParser p(line, std::move(tokens), error);
    // Looked at only now because Fail needs the parser, which knows the line number and where the
    // error goes.
    if (command == nullptr) {
      return p.Fail("unknown command '" + p.command() + "' (" + CommandNames() +
                    ")");
    }
    const size_t steps_before = script->steps.size();
    // On failure |script| keeps the steps of the earlier lines; callers should use it only when
    // the result is true.
    if (!command->parse(p, script)) return false;
    // Not every command adds a step: audio, png every and png frames do not. A command adds one at
    // most, so back() is the new one.
    if (script->steps.size() > steps_before) {
      total_frames += script->steps.back().frames;
      // Checked after each step, so the sum cannot overflow: it is at most 2^40 before a step,
      // which itself adds at most 2^40.
      if (total_frames > kMaxPageFrames) {
        return p.Fail("more than " + std::to_string(kMaxPageFrames) +
                      " frames in all");
      }
    }
  }
  // Only steps count, so a script with nothing but png or audio requests is refused too.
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
  // The last block is usually short: read() then fails, but gcount() still tells how many bytes
  // arrived, and they must be kept. The loop ends when nothing more comes.
  while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(file.gcount()));
    // Tested within the loop, so a huge file is given up after at most one block beyond the limit
    // instead of being read whole.
    if (text.size() > kMaxPageScriptBytes) {
      *error = path + ": longer than " + std::to_string(kMaxPageScriptBytes) +
               " bytes";
      return false;
    }
  }
  // Reaching the end of the file sets eof and fail but not bad, so this catches only a real read
  // error, which would otherwise pass as a shorter script.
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
