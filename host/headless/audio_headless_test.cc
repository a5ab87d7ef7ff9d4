// A headless run with audio end to end (audio_test_module): the stream
// reaches the module after init, the clock's buffers go to the script's
// WAV file, and the file holds the module's sine wave at its frequency
// without a break between buffers. The module stops playback itself, which
// only returns once the host's -1 has ended its audio thread.
#include <doctest/doctest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/headless/headless_run.h"
#include "host/headless/page_script.h"
#include "host/headless/wav_writer.h"
#include "host/testing/read_file_test_support.h"
#include "ppapi/wire/little_endian.h"

namespace vesk_host {
namespace {

std::string BinDir() {
  const char* dir = getenv("VESK_BIN_DIR");
  return dir ? dir : ".";
}

using file_test::ReadFile;

TEST_CASE("a headless run writes the module's audio to the script's WAV") {
  char pattern[] = "/tmp/vesk-audio-run-XXXXXX";
  REQUIRE(mkdtemp(pattern) != nullptr);
  const std::string out_dir = pattern;

  PageScript script;
  std::string error;
  REQUIRE(ParsePageScript("init 440\naudio wav sound/tone.wav\n", &script,
                          &error));
  HeadlessOptions options;
  options.module_path = BinDir() + "/audio_test_module";
  options.out_dir = out_dir;
  options.report = nullptr;
  options.forward_module_stderr = false;
  options.report_faults_on_stderr = false;
  HeadlessResult result = RunHeadless(script, options);
  CAPTURE(result.error);
  REQUIRE(result.ok);
  CHECK(result.module_exit == "exited with status 0");
  CHECK(result.wav_file == out_dir + "/sound/tone.wav");

  std::string bytes = ReadFile(result.wav_file);
  REQUIRE(bytes.size() > kWavHeaderBytes);
  CHECK(bytes.compare(0, 4, "RIFF") == 0);
  CHECK(ppapi_wire::LoadLE32(&bytes[24]) == 44100);
  uint32_t data_bytes = ppapi_wire::LoadLE32(&bytes[40]);
  REQUIRE(data_bytes == bytes.size() - kWavHeaderBytes);
  CHECK(data_bytes / 4 == result.audio_frames);
  // The module waited until it had filled ten buffers; the clock takes
  // each one period after asking for it, so nine at least are in.
  REQUIRE(result.audio_frames >= 9 * 2048);

  std::vector<int16_t> left;
  size_t channels_differ = 0;
  for (size_t at = kWavHeaderBytes; at + 4 <= bytes.size(); at += 4) {
    uint32_t frame = ppapi_wire::LoadLE32(&bytes[at]);
    int16_t l = static_cast<int16_t>(frame & 0xFFFF);
    int16_t r = static_cast<int16_t>(frame >> 16);
    if (l != r) ++channels_differ;
    left.push_back(l);
  }
  CHECK(channels_differ == 0);
  // A sine of 440 Hz, amplitude 16000, moves at most 2 pi 440 16000 / 44100
  // (about 1003) a sample: a larger step is a break between buffers.
  int crossings = 0;
  int max_step = 0;
  int max_value = 0;
  for (size_t i = 1; i < left.size(); ++i) {
    max_step = std::max(max_step, std::abs(left[i] - left[i - 1]));
    max_value = std::max(max_value, std::abs(static_cast<int>(left[i])));
    if ((left[i] >= 0) != (left[i - 1] >= 0)) ++crossings;
  }
  CHECK(max_step <= 1010);
  CHECK(max_value >= 15990);
  double seconds = static_cast<double>(left.size()) / 44100;
  double measured = crossings / 2.0 / seconds;
  CHECK(measured == doctest::Approx(440).epsilon(0.01));

  std::string command = "rm -rf '" + out_dir + "'";
  CHECK(system(command.c_str()) == 0);
}

TEST_CASE("a WAV path the run cannot write fails the run at its line") {
  PageScript script;
  std::string error;
  REQUIRE(ParsePageScript("init 440\n\naudio wav tone.wav\n", &script,
                          &error));
  HeadlessOptions options;
  options.module_path = BinDir() + "/audio_test_module";
  options.out_dir = "/nonexistent-vesk-dir";
  options.report = nullptr;
  HeadlessResult result = RunHeadless(script, options);
  CHECK_FALSE(result.ok);
  CHECK(result.error.find("does not exist") != std::string::npos);
}

}  // namespace
}  // namespace vesk_host
