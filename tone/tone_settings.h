// The tone's settings file: text, one `name=value` per line. Everything from
// `#` to the end of a line is a comment; blank lines and spaces around names
// and values are ignored. The names are `frequency` (hertz, 20 to 20000) and
// `volume` (0 to 1); other names are ignored. A value must be a plain
// decimal number (sign, digits, point, exponent) inside its range, and a
// later line overrides an earlier one.
//
// Reading the file from its URL is left to the instance; this only parses.
#ifndef TONE_TONE_SETTINGS_H_
#define TONE_TONE_SETTINGS_H_

#include <string>

namespace tone_pp {

struct ToneSettings {
  bool has_frequency = false;
  double frequency_hz = 0.0;
  bool has_volume = false;
  double volume = 0.0;
};

// Parses |text|. On success fills |*settings| and returns true. On the first
// bad line returns false with |*settings| untouched and |*error| naming the
// line and the fault (for example "line 3: volume must be 0 to 1"); the
// message never echoes the file's bytes.
bool ParseToneSettings(const std::string& text, ToneSettings* settings,
                       std::string* error);

// True when |text| is a plain decimal number: an optional sign, digits with
// at most one point (at least one digit in all), and an optional exponent
// `e` or `E` with an optional sign and at least one digit. Stores its value
// in |*value|. No spaces, no "inf", "nan" or hexadecimal forms.
bool ParseDecimal(const std::string& text, double* value);

}  // namespace tone_pp

#endif  // TONE_TONE_SETTINGS_H_
