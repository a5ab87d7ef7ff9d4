// Parsing of the tone's settings text.
#include "tone/tone_settings.h"

#include <cmath>
#include <cstdlib>

#include "tone/tone_ranges.h"

namespace tone_pp {
namespace {

// Turns settings text into a ToneSettings, line by line. ParseToneSettings cuts each line at its
// comment, trims it and splits it at the first equals sign; ReadValue then has ParseDecimal check
// the form of the number and tests its range. The first fault ends the parse, and results reach
// the caller only when every line has passed.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  // A carriage return is stripped only at the end, which is where a file with CRLF line ends
  // leaves one after the split at '\n'.
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' ||
                         text[end - 1] == '\r')) {
    --end;
  }
  return text.substr(begin, end - begin);
}

// Checks one known setting's value; false with |*fault| set when it is not
// a number or lies outside [low, high], which |range_text| spells out.
bool ReadValue(const std::string& name, const std::string& text, double low,
               double high, const char* range_text, double* value,
               std::string* fault) {
  double parsed = 0.0;
  if (!ParseDecimal(text, &parsed)) {
    *fault = name + " is not a number";
    return false;
  }
  // Both ends belong to the range: 20 and 20000 pass as frequencies, 19.99 does not.
  if (!(parsed >= low && parsed <= high)) {
    *fault = name + " must be " + range_text;
    return false;
  }
  *value = parsed;
  return true;
}

}  // namespace

bool ParseDecimal(const std::string& text, double* value) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "1." and ".5" pass, while "." and
  // "+" do not.
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Anything left over makes the text no number: "4 40" stops at the space, with i at 1 and n at
  // 4. This also catches a NUL byte, where strtod would simply stop.
  if (i != n) return false;
  // The text is checked above, so strtod reads all of it; the module never
  // changes the C locale, so the point is '.'.
  const double parsed = std::strtod(text.c_str(), nullptr);
  // The form alone does not bound the size: "1e999" is well formed but overflows to infinity.
  if (!std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

bool ParseToneSettings(const std::string& text, ToneSettings* settings,
                       std::string* error) {
  ToneSettings parsed;
  size_t line_start = 0;
  int line_number = 0;
  // With <=, text ending in '\n' gets one more, empty line, which is skipped. Since line_start
  // moves past line_end each time, the loop ends after the last line.
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    ++line_number;
    std::string line = text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;

    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    line = Trim(line);
    if (line.empty()) continue;

    const std::string where = "line " + std::to_string(line_number) + ": ";
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      *error = where + "expected name=value";
      return false;
    }
    const std::string name = Trim(line.substr(0, equals));
    const std::string value_text = Trim(line.substr(equals + 1));
    if (name.empty()) {
      *error = where + "a setting needs a name";
      return false;
    }
    std::string fault;
    if (name == "frequency") {
      if (!ReadValue(name, value_text, kMinFrequencyHz, kMaxFrequencyHz,
                     "20 to 20000", &parsed.frequency_hz, &fault)) {
        *error = where + fault;
        return false;
      }
      parsed.has_frequency = true;
    } else if (name == "volume") {
      if (!ReadValue(name, value_text, kMinVolume, kMaxVolume, "0 to 1",
                     &parsed.volume, &fault)) {
        *error = where + fault;
        return false;
      }
      parsed.has_volume = true;
    }
  }
  *settings = parsed;
  return true;
}

}  // namespace tone_pp
