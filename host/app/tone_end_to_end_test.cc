// End-to-end tests of the tone module (both flavours; the 32-bit one under
// qemu-i386) through vesk-host --headless as a user runs it: the settings
// file loaded from the web folder byte for byte, URLs outside the folder
// refused, the page address read through the window object, and the WAV
// file of a played tone measured here (frequency, level, both channels, no
// step between buffers).
#include <doctest/doctest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/testing/headless_host_test_support.h"
#include "host/app/install_layout.h"
#include "host/testing/read_file_test_support.h"

namespace vesk_host {
namespace {

using namespace headless_test;

const char* const kFlavours[] = {
    "tone_module",
#if defined(VESK_HOST_TEST_I386)
    "tone_module_i386",
    // The same module under the emulator, where the kernel would run it.
    "tone_module_i386 --emulate-i386",
#endif
};

using file_test::ReadFile;

// |text| as a page-script string literal.
std::string ScriptString(const std::string& text) {
  std::string literal = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (c == '\n') {
      literal += "\\n";
    } else if (c == '\t') {
      literal += "\\t";
    } else {
      // The script format escapes nothing else: the file must not need it.
      REQUIRE(static_cast<unsigned char>(c) >= 0x20);
      literal += c;
    }
  }
  return literal + "\"";
}

// The value after "NAME=" on a line of the settings file.
std::string SettingOf(const std::string& settings, const std::string& name) {
  std::istringstream lines(settings);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, name.size() + 1, name + "=") == 0) {
      return line.substr(name.size() + 1);
    }
  }
  FAIL("the settings file names no " << name);
  return "";
}

const char kPageUrl[] = "http://127.0.0.1/tone-test.html";

TEST_CASE("tone loads its settings from the web folder and nothing else") {
  const std::string web_root = DefaultWebRoot();
  const std::string settings = ReadFile(web_root + "/tone-settings.txt");
  REQUIRE(settings.find("frequency=") != std::string::npos);
  TempDir temp;
  std::string script =
      "expect get loaded == false\n"
      "expect get status == \"idle\"\n"
      "expect get pageLocation == \"" +
      std::string(kPageUrl) +
      "\"\n"
      // A missing file inside the folder is an HTTP 404.
      "expect call load \"no-such-settings.txt\" == true\n"
      "wait-until get status == \"error: the server answered with status "
      "404\" timeout 10000\n";
  // Outside the web folder, another origin, another scheme: refused before
  // anything is read, reported to the module as no access.
  for (const char* url :
       {"../CMakeLists.txt", "/%2e%2e/README.md", "%2e%2e/host/headless/page_script.h",
        "/..%2fREADME.md", "http://example.com/tone-settings.txt",
        "file:///etc/passwd", "//localhost/tone-settings.txt"}) {
    script += "expect call load " + ScriptString(url) +
              " == true\n"
              "wait-until get status == \"error: the URL could not be "
              "opened (result -7)\" timeout 10000\n"
              "expect get loaded == false\n"
              "expect get settingsText == \"\"\n";
  }
  script +=
      "expect call load \"tone-settings.txt\" == true\n"
      "wait-until get loaded == true timeout 10000\n"
      "expect get settingsText == " +
      ScriptString(settings) +
      "\n"
      "expect get frequency == " +
      SettingOf(settings, "frequency") +
      "\n"
      "expect get volume == " +
      SettingOf(settings, "volume") +
      "\n"
      "expect get status == \"idle\"\n"
      // The same file again by its absolute path on the page's origin.
      "expect call load \"http://127.0.0.1/tone-settings.txt\" == true\n"
      "wait-until get status == \"idle\" timeout 10000\n"
      "expect get settingsText == " +
      ScriptString(settings) +
      "\n"
      "get status\n"
      "get pageLocation\n";
  const std::string script_path = temp.Write("load.page", script);
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Outcome outcome =
        RunHost(BinDir() + "/" + flavour + " --headless '" + script_path +
                "' --page-url " + kPageUrl + " --web-root '" + web_root + "'");
    CAPTURE(outcome.output);
    CHECK(outcome.status == 0);
    // The reports of the plain gets at the end.
    CHECK(outcome.output.find("status = \"idle\"") != std::string::npos);
    CHECK(outcome.output.find(std::string("pageLocation = \"") + kPageUrl +
                              "\"") != std::string::npos);
  }
}

// A 16-bit stereo WAV file: its rate and interleaved samples.
struct Wav {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  std::vector<int16_t> samples;
};

uint32_t Le32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2]))
             << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Reads the chunks of a RIFF WAVE file; false when it is not one.
bool ParseWav(const std::string& bytes, Wav* wav) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 ||
      bytes.compare(8, 4, "WAVE") != 0 || Le32(bytes, 4) != bytes.size() - 8) {
    return false;
  }
  bool have_format = false, have_data = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = Le32(bytes, at + 4);
    if (size > bytes.size() - at - 8) return false;
    if (id == "fmt ") {
      if (size < 16 || Le16(bytes, at + 8) != 1) return false;  // PCM
      wav->channels = Le16(bytes, at + 10);
      wav->sample_rate = Le32(bytes, at + 12);
      wav->bits = Le16(bytes, at + 22);
      have_format = true;
    } else if (id == "data") {
      wav->samples.resize(size / 2);
      for (size_t i = 0; i < wav->samples.size(); ++i) {
        wav->samples[i] = static_cast<int16_t>(Le16(bytes, at + 8 + 2 * i));
      }
      have_data = size % 4 == 0;
    }
    at += 8 + size + (size & 1);
  }
  return have_format && have_data && at == bytes.size();
}

// The frequency of a sine in |samples| (one channel) at |rate|: the
// upward zero crossings, placed between samples by linear interpolation,
// over the whole span from the first to the last.
double ZeroCrossingFrequency(const std::vector<int16_t>& samples, double rate) {
  double first = -1, last = -1;
  int64_t crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double a = samples[i - 1], b = samples[i];
      const double at = static_cast<double>(i - 1) + (-a) / (b - a);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return static_cast<double>(crossings - 1) * rate / (last - first);
}

TEST_CASE("tone plays the frequency and volume the page set into a WAV") {
  constexpr double kFrequency = 1000.0;
  constexpr double kVolume = 0.5;
  TempDir temp;
  // No --page-url: the page is the script's file on the loopback origin.
  const std::string script_path = temp.Write(
      "tone-wav.page",
      "audio wav out/tone.wav\n"
      "expect get pageLocation == \"http://127.0.0.1/tone-wav.page\"\n"
      "set frequency 1000\n"
      "set volume 0.5\n"
      "expect get frequency == 1000\n"
      "expect get volume == 0.5\n"
      "expect call play == true\n"
      "expect get status == \"playing\"\n"
      "wait 1500\n"
      "expect call stop == true\n"
      "expect get status == \"idle\"\n");
  for (const char* flavour : kFlavours) {
    CAPTURE(flavour);
    Outcome outcome =
        RunHost(BinDir() + "/" + flavour + " --headless '" + script_path +
                "' --out-dir '" + temp.path() + "'");
    CAPTURE(outcome.output);
    REQUIRE(outcome.status == 0);
    Wav wav;
    REQUIRE(ParseWav(ReadFile(temp.path() + "/out/tone.wav"), &wav));
    CHECK(wav.sample_rate == 44100);
    CHECK(wav.channels == 2);
    CHECK(wav.bits == 16);
    const size_t frames = wav.samples.size() / 2;
    std::vector<int16_t> left(frames);
    size_t unequal = 0;
    for (size_t i = 0; i < frames; ++i) {
      left[i] = wav.samples[2 * i];
      if (wav.samples[2 * i + 1] != left[i]) ++unequal;
    }
    CHECK(unequal == 0);
    // The sound: from the first sample that is not zero to the last (the
    // stream may begin before the first buffer was filled, and it ends
    // where playback stopped).
    size_t begin = 0, end = frames;
    while (begin < end && left[begin] == 0) ++begin;
    while (end > begin && left[end - 1] == 0) --end;
    CAPTURE(frames);
    CAPTURE(begin);
    CAPTURE(end);
    // Most of the 1.5 seconds played.
    REQUIRE(end - begin >= 44100);
    std::vector<int16_t> sound(left.begin() + begin, left.begin() + end);

    const double frequency = ZeroCrossingFrequency(sound, wav.sample_rate);
    CHECK(std::fabs(frequency - kFrequency) <= kFrequency * 0.01);
    CAPTURE(frequency);

    // No step larger than the sine's steepest (plus rounding): the phase
    // runs on from one buffer to the next, and no buffer is missed or
    // repeated.
    const double max_step =
        32767.0 * kVolume * 2 * M_PI * kFrequency / 44100.0 + 2;
    size_t worst_at = 0;
    int worst_step = 0, peak = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(sound[i])));
      if (i == 0) continue;
      const int step =
          std::abs(static_cast<int>(sound[i]) - static_cast<int>(sound[i - 1]));
      if (step > worst_step) {
        worst_step = step;
        worst_at = begin + i;
      }
    }
    CAPTURE(worst_at);
    CHECK(worst_step <= max_step);
    CHECK(peak <= 32767.0 * kVolume + 1);
    CHECK(peak >= 32767.0 * kVolume * 0.99);
  }
}

}  // namespace
}  // namespace vesk_host
