// Tests of the settings text: a table of files with what each one sets or
// the line and fault it is refused for, and the strict number form.
#include "tone/tone_settings.h"

#include <doctest/doctest.h>

#include <string>

namespace tone_pp {
namespace {

// Checks the settings parser and its number form on their own, without a module or browser. The
// main table pairs a file's text with either the settings it must yield or the exact message it
// must be refused with, and one loop runs every row through ParseToneSettings. Separate cases
// cover messages that must not repeat file content, a NUL byte inside a value, and ParseDecimal
// called directly.
struct SettingsCase {
  const char* text;
  bool ok;
  bool has_frequency;
  double frequency_hz;
  bool has_volume;
  double volume;
  const char* error;  // the whole message, when refused
};

// Accepted rows come first, then refused ones. A 0 beside a false flag is a filler and is not
// compared. "Frequency=5" is accepted although 5 is out of range, because names are case-sensitive
// and unknown ones are skipped with their values unchecked. "# frequency=1" passes for another
// reason: the whole line is a comment.
const SettingsCase kSettingsCases[] = {
    {"", true, false, 0, false, 0, ""},
    {"\n\n  \n\t\n", true, false, 0, false, 0, ""},
    {"# only a comment\n", true, false, 0, false, 0, ""},
    {"frequency=440\nvolume=0.5\n", true, true, 440, true, 0.5, ""},
    {"frequency=440\nvolume=0.5", true, true, 440, true, 0.5, ""},
    {"frequency=440\r\nvolume=0.5\r\n", true, true, 440, true, 0.5, ""},
    {"  frequency =  1000.25 \t\n", true, true, 1000.25, false, 0, ""},
    {"volume=1 # full\n", true, false, 0, true, 1.0, ""},
    {"# frequency=1\nvolume=0\n", true, false, 0, true, 0.0, ""},
    {"frequency=20\n", true, true, 20, false, 0, ""},
    {"frequency=20000\n", true, true, 20000, false, 0, ""},
    {"frequency=2e3\n", true, true, 2000, false, 0, ""},
    {"frequency=+880.\n", true, true, 880, false, 0, ""},
    {"volume=.75\n", true, false, 0, true, 0.75, ""},
    {"frequency=100\nfrequency=200\n", true, true, 200, false, 0, ""},
    {"colour=blue\nfrequency=300\n", true, true, 300, false, 0, ""},
    {"Frequency=5\n", true, false, 0, false, 0, ""},
    {"tempo=fast\nmode=\n", true, false, 0, false, 0, ""},
    {"frequency=19.99\n", false, false, 0, false, 0,
     "line 1: frequency must be 20 to 20000"},
    {"frequency=20000.5\n", false, false, 0, false, 0,
     "line 1: frequency must be 20 to 20000"},
    {"volume=0.5\nvolume=1.01\n", false, false, 0, false, 0,
     "line 2: volume must be 0 to 1"},
    {"volume=-0.1\n", false, false, 0, false, 0,
     "line 1: volume must be 0 to 1"},
    {"frequency=440\nvolume=loud\n", false, false, 0, false, 0,
     "line 2: volume is not a number"},
    {"frequency=\n", false, false, 0, false, 0,
     "line 1: frequency is not a number"},
    {"frequency=4 40\n", false, false, 0, false, 0,
     "line 1: frequency is not a number"},
    {"frequency=inf\n", false, false, 0, false, 0,
     "line 1: frequency is not a number"},
    {"frequency=nan\n", false, false, 0, false, 0,
     "line 1: frequency is not a number"},
    {"frequency=0x100\n", false, false, 0, false, 0,
     "line 1: frequency is not a number"},
    {"frequency=1e999\n", false, false, 0, false, 0,
     "line 1: frequency is not a number"},
    {"# header\n\nfrequency 440\n", false, false, 0, false, 0,
     "line 3: expected name=value"},
    {"=440\n", false, false, 0, false, 0, "line 1: a setting needs a name"},
};

TEST_CASE("settings files set what they name or are refused whole") {
  for (const SettingsCase& test : kSettingsCases) {
    const std::string text(test.text);
    CAPTURE(text);
    ToneSettings settings;
    settings.frequency_hz = -1;  // must stay when the file is refused
    // A marker that no message equals, so an accepted file can be shown to leave |error| alone.
    std::string error = "untouched";
    const bool ok = ParseToneSettings(text, &settings, &error);
    CHECK(ok == test.ok);
    if (test.ok) {
      CHECK(error == "untouched");
      CHECK(settings.has_frequency == test.has_frequency);
      CHECK(settings.has_volume == test.has_volume);
      // The value is compared only when its flag is expected; otherwise the -1 set above would
      // fail against the row's 0.
      if (test.has_frequency) CHECK(settings.frequency_hz == test.frequency_hz);
      if (test.has_volume) CHECK(settings.volume == test.volume);
    } else {
      CHECK(error == test.error);
      // Some refused rows, such as "frequency=440" followed by "volume=loud", have a good first
      // line. The -1 must survive there too, which shows that no partial result is copied out.
      CHECK(settings.frequency_hz == -1);
      CHECK_FALSE(settings.has_frequency);
      CHECK_FALSE(settings.has_volume);
    }
  }
}

TEST_CASE("a refusal names the first bad line and never echoes the file") {
  std::string error;
  ToneSettings settings;
  REQUIRE_FALSE(
      ParseToneSettings("volume=<script>\nfrequency=1\n", &settings, &error));
  CHECK(error == "line 1: volume is not a number");
  CHECK(error.find('<') == std::string::npos);
}

TEST_CASE("a NUL byte inside a value makes it no number") {
  // The length is given because the constructor would otherwise stop at the NUL and leave a valid
  // file. It counts 14 bytes for the first line, 10 for "volume=0.5", then the NUL, the x and the
  // newline: 27.
  const std::string text("frequency=300\nvolume=0.5\0x\n", 27);
  ToneSettings settings;
  std::string error;
  CHECK_FALSE(ParseToneSettings(text, &settings, &error));
  CHECK(error == "line 2: volume is not a number");
}

TEST_CASE("plain decimals are the only numbers") {
  struct DecimalCase {
    const char* text;
    bool ok;
    double value;
  };
  // Spaces are refused here, although settings files may have them around values, because trimming
  // is done before ParseDecimal is called. "1e400" has the right form but is too large for a
  // double.
  const DecimalCase cases[] = {
      {"0", true, 0},       {"-0.5", true, -0.5}, {"+3", true, 3},
      {"1.", true, 1},      {".5", true, 0.5},    {"1e2", true, 100},
      {"1E-2", true, 0.01}, {"2.5e+1", true, 25}, {"", false, 0},
      {"+", false, 0},      {".", false, 0},      {"1e", false, 0},
      {"e5", false, 0},     {"1.2.3", false, 0},  {" 1", false, 0},
      {"1 ", false, 0},     {"--1", false, 0},    {"Infinity", false, 0},
      {"1e400", false, 0},  {"0x1p3", false, 0},
  };
  for (const DecimalCase& test : cases) {
    CAPTURE(test.text);
    // A start value that no row yields, so a refused text can be seen to leave |value| unchanged.
    double value = 12345;
    CHECK(ParseDecimal(test.text, &value) == test.ok);
    CHECK(value == (test.ok ? test.value : 12345));
  }
}

}  // namespace
}  // namespace tone_pp
