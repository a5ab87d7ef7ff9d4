// Tests of the page-script format: what a script means, and the errors
// (with their lines) for what it must not say.
#include "host/headless/page_script.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>

namespace vesk_host {
namespace {

// Feeds script text to ParsePageScript and checks the PageScript it fills in, or the error it sets
// instead. Accepted scripts are read back through their steps, their PNG requests and helpers such
// as TotalFrames, PngDirectoryOf and CentreOf. Refused scripts sit in tables that pair a text with
// a piece of the expected message, so the wording of errors is part of what is tested. The size
// and path rules are also checked directly, through ViewFitsModuleMemory, ViewMemoryBytes and
// IsPlainRelativeDirectory. The last test goes through LoadPageScript, whose errors start with a
// path instead of a line number.
TEST_CASE("a page script parses into steps and PNG requests") {
  const char* text =
      "# a comment\n"
      "\n"
      "view 800 600   # trailing comment\n"
      "init 20000\n"
      "paint 400 300 1.5 1 true repeat 10\n"
      "paint -1e2 +3.5 -2 false 0\r\n"
      "path circle 400 300 100 8 2 0 1\n"
      "path line 0 0 70 35 8 1 1 0\n"
      "png every 5 out/frames\n"
      "png frames 1,2,30 first\n";
  PageScript script;
  std::string error;
  REQUIRE(ParsePageScript(text, &script, &error));
  // The ten lines give six steps: the comment and the blank line give none, and the two png lines
  // become requests kept apart from the steps.
  REQUIRE(script.steps.size() == 6);
  CHECK(script.steps[0].kind == PageStep::Kind::kView);
  CHECK(script.steps[0].line == 3);
  CHECK(script.steps[0].width == 800);
  CHECK(script.steps[0].height == 600);
  CHECK(script.steps[1].count == 20000);
  const PageStep& paint = script.steps[2];
  CHECK(paint.kind == PageStep::Kind::kPaint);
  CHECK(paint.frames == 10);
  CHECK(paint.force == 1.5);
  CHECK(paint.keep_trails);
  CHECK(paint.use_sse2);
  // This step's line has an exponent, a leading plus sign and a CR before its newline. All three
  // must be accepted, and the CR must not become part of the last flag.
  CHECK(script.steps[3].x0 == -100.0);
  CHECK(script.steps[3].y0 == 3.5);
  CHECK_FALSE(script.steps[3].keep_trails);
  // Without "repeat" a paint stands for one frame.
  CHECK(script.steps[3].frames == 1);
  // Only paint and path steps add frames: 10 from the repeat, 1 from the single paint and 8 from
  // each path, 27 in all.
  CHECK(script.TotalFrames() == 10 + 1 + 8 + 8);

  // The first request that names a frame decides its directory.
  CHECK(script.PngDirectoryOf(3) == nullptr);
  // Frame 10 is a multiple of 5, so "every 5" names it. Frame 3 above is neither a multiple of 5
  // nor in the list 1,2,30, which is why it has no directory.
  REQUIRE(script.PngDirectoryOf(10) != nullptr);
  CHECK(*script.PngDirectoryOf(10) == "out/frames");
  REQUIRE(script.PngDirectoryOf(2) != nullptr);
  CHECK(*script.PngDirectoryOf(2) == "first");
  // Both requests name frame 30, and "every 5" stands first in the script, so its directory wins
  // over "first".
  CHECK(*script.PngDirectoryOf(30) == "out/frames");
}

TEST_CASE("generic commands call, read, set, check and wait") {
  const char* text =
      "call load \"settings.txt\"  # a comment\n"
      "call f 1 -2 2147483648 1.5 -1e3 true false null undefined \"a b#c\"\n"
      "call none\n"
      "get status\n"
      "set volume 0.25\n"
      "set name \"say \\\"hi\\\"\\n\\\\ \\t\"\n"
      "expect call play == true\n"
      "expect call add 2 3 == 5\n"
      "expect get status == \"playing\"\n"
      "wait 250\n"
      "wait-until get loaded == true timeout 2000\n"
      "init 5\n";
  PageScript script;
  std::string error;
  REQUIRE_MESSAGE(ParsePageScript(text, &script, &error), error);
  REQUIRE(script.steps.size() == 12);
  const PageStep& load = script.steps[0];
  CHECK(load.kind == PageStep::Kind::kCall);
  CHECK(load.name == "load");
  REQUIRE(load.arguments.size() == 1);
  CHECK(load.arguments[0] == ScriptValue::String("settings.txt"));
  CHECK_FALSE(load.has_expected);
  // The spelling of a number picks its type: 2147483648 is one more than an int32 can hold and
  // becomes a double, and so does -1e3 although it is whole. Inside quotes a space does not end
  // the argument and # does not start a comment.
  const std::vector<ScriptValue> expected = {
      ScriptValue::Int32(1),         ScriptValue::Int32(-2),
      ScriptValue::Double(2147483648.0), ScriptValue::Double(1.5),
      ScriptValue::Double(-1000.0),  ScriptValue::Bool(true),
      ScriptValue::Bool(false),      ScriptValue::Null(),
      ScriptValue::Undefined(),      ScriptValue::String("a b#c")};
  CHECK(script.steps[1].arguments == expected);
  CHECK(script.steps[2].arguments.empty());
  CHECK(script.steps[3].kind == PageStep::Kind::kGet);
  CHECK(script.steps[3].name == "status");
  CHECK(script.steps[4].kind == PageStep::Kind::kSet);
  CHECK(script.steps[4].value == ScriptValue::Double(0.25));
  // Two layers of escapes meet here. After C++ has read the literal, the script still holds
  // backslash pairs, which the parser turns into a quote, a newline, one backslash and a tab.
  CHECK(script.steps[5].value == ScriptValue::String("say \"hi\"\n\\ \t"));
  // "expect" has no kind of its own: the step keeps the kind of the command it wraps, and
  // has_expected tells it from a plain call. The wanted answer goes into value, the field that
  // "set" uses for what it stores.
  CHECK(script.steps[6].kind == PageStep::Kind::kCall);
  CHECK(script.steps[6].has_expected);
  CHECK(script.steps[6].value == ScriptValue::Bool(true));
  CHECK(script.steps[7].arguments.size() == 2);
  CHECK(script.steps[7].value == ScriptValue::Int32(5));
  CHECK(script.steps[8].kind == PageStep::Kind::kGet);
  CHECK(script.steps[8].value == ScriptValue::String("playing"));
  CHECK(script.steps[9].kind == PageStep::Kind::kWait);
  CHECK(script.steps[9].wait_ms == 250);
  const PageStep& until = script.steps[10];
  CHECK(until.kind == PageStep::Kind::kWaitUntil);
  CHECK(until.name == "loaded");
  CHECK(until.value == ScriptValue::Bool(true));
  // For wait-until, wait_ms holds the timeout, while for a plain wait it is the time to wait.
  CHECK(until.wait_ms == 2000);
  CHECK(script.steps[11].kind == PageStep::Kind::kInit);
  CHECK(script.TotalFrames() == 0);
}

TEST_CASE("answers compare as script values, numbers by value") {
  CHECK(SameScriptAnswer(ScriptValue::Int32(5), ScriptValue::Double(5.0)));
  CHECK(SameScriptAnswer(ScriptValue::String("a"), ScriptValue::String("a")));
  // Numbers compare across int32 and double, but nothing else converts: 1 is not true, "5" is not
  // 5, and null is not undefined.
  CHECK_FALSE(SameScriptAnswer(ScriptValue::Int32(1), ScriptValue::Bool(true)));
  CHECK_FALSE(SameScriptAnswer(ScriptValue::String("5"), ScriptValue::Int32(5)));
  CHECK_FALSE(SameScriptAnswer(ScriptValue::Null(), ScriptValue::Undefined()));
}

TEST_CASE("mistakes in generic commands are reported with their line") {
  // The message may stand anywhere in the error, so a row can leave out the line number. The loop
  // checks separately that the error starts with "line ".
  struct Case {
    const char* text;
    const char* message;
  };
  const Case kCases[] = {
      {"call\n", "line 1: 'call' wants: call NAME ARG..."},
      {"call \"f\"\n", "NAME must be a plain name"},
      {"call a.b\n", "NAME must be a plain name"},
      {"call f 1x\n", "'1x' is no literal"},
      {"call f nan\n", "'nan' is no literal"},
      {"call f 1e999\n", "'1e999' is no literal"},
      {"call f 0x10\n", "'0x10' is no literal"},
      {"call f \"open\n", "without its closing"},
      {"call f \"a\\qb\"\n", "unknown escape"},
      {"get\n", "'get' wants: get NAME"},
      {"get a b\n", "'get' wants: get NAME"},
      {"set a\n", "'set' wants: set NAME VALUE"},
      {"set a b\n", "'b' is no literal"},
      {"expect get a\n", "'expect' wants"},
      {"expect get a = 1\n", "'expect' wants: expect ... == VALUE"},
      {"expect paint a == 1\n", "'expect' wants"},
      {"expect call f 1 ==\n", "'expect' wants"},
      {"wait\n", "'wait' wants: wait MS"},
      {"wait -1\n", "MS must be a whole number from 0 to 600000"},
      {"wait 600001\n", "MS must be"},
      {"wait 1.5\n", "MS must be"},
      {"wait-until get a == 1\n", "'wait-until' wants"},
      {"wait-until get a == 1 timeout x\n", "MS must be"},
      {"wait-until call a == 1 timeout 5\n", "'wait-until' wants"},
      {"view 1 1\ncall f \"x\" 2 \"\n", "line 2: "},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    // A fresh script and error for each row keep a message left by an earlier row from satisfying
    // a later check.
    PageScript script;
    std::string error;
    CHECK_FALSE(ParsePageScript(c.text, &script, &error));
    CAPTURE(error);
    CHECK(error.find(c.message) != std::string::npos);
    // Searching backwards from position 0 can match only at the very start, which makes rfind a
    // prefix test.
    CHECK(error.rfind("line ", 0) == 0);
  }
  // Too many arguments, too long a string.
  std::string many = "call f";
  // 65 arguments are one more than the limit of 64, and the string below is likewise one byte over
  // its limit of 65536.
  for (int i = 0; i < 65; ++i) many += " 1";
  PageScript script;
  std::string error;
  CHECK_FALSE(ParsePageScript(many, &script, &error));
  CHECK(error.find("more than 64 arguments") != std::string::npos);
  std::string long_string = "call f \"" + std::string(65537, 'a') + "\"";
  CHECK_FALSE(ParsePageScript(long_string, &script, &error));
  CHECK(error.find("longer than 65536") != std::string::npos);
}

TEST_CASE("scripted paths place the centre frame by frame") {
  PageScript script;
  std::string error;
  REQUIRE(
      ParsePageScript("path circle 100 50 10 4 1 0 0\n"
                      "path line 0 0 30 60 4 1 0 0\n"
                      "path line 5 6 7 8 1 1 0 0\n",
                      &script, &error));
  struct Case {
    size_t step;
    int64_t k;
    double x, y;
  };
  // The circle splits a full turn into its 4 frames, so k = 1 is a quarter turn: (100, 50 + 10).
  // Its last frame stops short of the start point. The line reaches both ends, so its 4 frames
  // make 3 gaps: k = 1 gives 30/3 = 10 and 60/3 = 20. A line of one frame has no gap to divide by
  // and stays at its start, (5, 6).
  const Case kCases[] = {
      {0, 0, 110, 50}, {0, 1, 100, 60}, {0, 2, 90, 50}, {0, 3, 100, 40},
      {1, 0, 0, 0},    {1, 1, 10, 20},  {1, 3, 30, 60}, {2, 0, 5, 6},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.step);
    CAPTURE(c.k);
    double x = 0, y = 0;
    script.steps[c.step].CentreOf(c.k, &x, &y);
    // The circle's points come from rounded arithmetic, so they are compared within a small
    // tolerance and not for equality.
    CHECK(std::fabs(x - c.x) < 1e-9);
    CHECK(std::fabs(y - c.y) < 1e-9);
  }
}

TEST_CASE("script mistakes are reported with their line") {
  struct Case {
    const char* text;
    const char* expected;  // the start of the error
  };
  const Case kCases[] = {
      {"", "line 0: the script does nothing"},
      {"# only a comment\n", "line 1: the script does nothing"},
      {"jump 1\n", "line 1: unknown command 'jump'"},
      {"view 800\n", "line 1: 'view' wants: view W H"},
      {"view 800 600 1\n", "line 1: 'view' wants"},
      {"view -1 600\n", "line 1: W must be"},
      {"view 16385 600\n", "line 1: W must be"},
      {"view 0x20 600\n", "line 1: W must be"},
      // Within 0..16384 each, but the context alone would take the whole
      // memory the module may use.
      {"view 8192 8192\n", "line 1: a view of 8192x8192 cannot be shown"},
      {"view 16384 16384\n", "line 1: a view of 16384x16384 cannot be"},
      {"view 16384 2049\n", "line 1: a view of 16384x2049 cannot be"},
      {"init\n", "line 1: 'init' wants"},
      {"init 2.5\n", "line 1: N must be"},
      {"init -3\n", "line 1: N must be"},
      {"init 2147483648\n", "line 1: N must be"},
      {"\n\npaint 1 2 3 1\n", "line 3: 'paint' wants"},
      {"paint 1 2 3 1 1 repeat\n", "line 1: 'paint' wants"},
      {"paint 1 2 3 1 1 again 5\n", "line 1: 'paint' wants"},
      {"paint 1 2 3 1 1 repeat 0\n", "line 1: N must be"},
      {"paint x 2 3 1 1\n", "line 1: X must be"},
      {"paint nan 2 3 1 1\n", "line 1: X must be"},
      {"paint inf 2 3 1 1\n", "line 1: X must be"},
      {"paint 0x10 2 3 1 1\n", "line 1: X must be"},
      {"paint 1e10 2 3 1 1\n", "line 1: X must be"},
      {"paint 1 2 3 yes 1\n", "line 1: TRAILS must be"},
      {"paint 1 2 3 1 2\n", "line 1: SSE2 must be"},
      {"path square 1 2 3 4 5 6 7\n", "line 1: 'path' wants"},
      {"path\n", "line 1: 'path' wants"},
      {"path circle 1 2 3 0 1 0 0\n", "line 1: FRAMES must be"},
      {"path line 1 2 3 4 5 6 7\n", "line 1: 'path' wants"},
      {"paint 1 2 3 1 1 repeat 1099511627776\npaint 1 2 3 1 1\n",
       "line 2: more than"},
      {"png every 0 d\npaint 1 2 3 1 1\n", "line 1: K must be"},
      {"png frames 1,,2 d\n", "line 1: frame numbers"},
      {"png frames 1,2, d\n", "line 1: 'png frames' wants"},
      {"png frames 0 d\n", "line 1: frame numbers"},
      {"png frames -1 d\n", "line 1: frame numbers"},
      {"png sometimes 1 d\n", "line 1: 'png' wants"},
      {"png every 1\n", "line 1: 'png' wants"},
      {"png shown\n", "line 1: 'png' wants: png shown FILE"},
      {"png shown a.png b.png\n", "line 1: 'png' wants: png shown FILE"},
      {"png shown /tmp/a.png\n", "line 1: FILE must be"},
      {"png shown ../a.png\n", "line 1: FILE must be"},
      {"audio wav\n", "line 1: 'audio' wants: audio wav FILE"},
      {"audio mp3 a.mp3\n", "line 1: 'audio' wants 'wav'"},
      {"audio wav /tmp/a.wav\n", "line 1: FILE must be"},
      {"audio wav ../a.wav\n", "line 1: FILE must be"},
      {"audio wav a/./b.wav\n", "line 1: FILE must be"},
      {"audio wav a.wav\naudio wav b.wav\n", "line 2: the audio goes"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    PageScript script;
    std::string error;
    CHECK_FALSE(ParsePageScript(c.text, &script, &error));
    CAPTURE(error);
    // Here the expected text must begin the error, so every row pins the line number as well as
    // the wording.
    CHECK(error.rfind(c.expected, 0) == 0);
  }
}

TEST_CASE("png shown is a step at its place among the others") {
  PageScript script;
  std::string error;
  REQUIRE(ParsePageScript("view 4 3\npng shown out/view.png\nget count\n",
                          &script, &error));
  REQUIRE(script.steps.size() == 3);
  CHECK(script.steps[1].kind == PageStep::Kind::kPngShown);
  CHECK(script.steps[1].line == 2);
  CHECK(script.steps[1].name == "out/view.png");
  // "png shown" keeps its file in the step's name. It adds nothing to the list of frame requests
  // and no frame to the total.
  CHECK(script.png.empty());
  CHECK(script.TotalFrames() == 0);
}

TEST_CASE("a page script names the WAV file of the run's audio") {
  PageScript script;
  std::string error;
  REQUIRE(ParsePageScript("init 1\naudio wav sound/tone.wav\n", &script,
                          &error));
  CHECK(script.audio_wav == "sound/tone.wav");
  CHECK(script.audio_wav_line == 2);
  // The same script object is parsed into again, so this also checks that a new parse drops the
  // audio file of the previous one.
  REQUIRE(ParsePageScript("init 1\n", &script, &error));
  CHECK(script.audio_wav.empty());
}

TEST_CASE("the largest views that fit are accepted") {
  // 16384 by 2048 is 33554432 pixels, or 128 MiB at 4 bytes each. The square 5792 by 5792 comes to
  // 33547264 pixels, just below that, and a view with a zero side is accepted too.
  for (const char* text : {"view 16384 2048\n", "view 2048 16384\n",
                           "view 5792 5792\n", "view 0 16384\n"}) {
    CAPTURE(text);
    PageScript script;
    std::string error;
    CHECK(ParsePageScript(std::string(text) + "paint 1 2 3 1 1\n", &script,
                          &error));
    CAPTURE(error);
  }
  CHECK(ViewFitsModuleMemory(16384, 2048));
  // One more row adds 16384 * 4 = 65536 bytes, and that is enough to be refused.
  CHECK_FALSE(ViewFitsModuleMemory(16384, 2049));
  // The single pixel takes 4 bytes, and 65536 bytes are counted on top of the pixels.
  CHECK(ViewMemoryBytes(1, 1) == 4 + 65536);
}

TEST_CASE("script bytes quoted in errors are escaped") {
  PageScript script;
  std::string error;
  // The length is given because the text contains a NUL byte: without it the string would end
  // there, and the rest of the line would never reach the parser.
  std::string text = std::string("view \x1b]0;owned\x07 \0x\n", 19);
  CHECK_FALSE(ParsePageScript(text, &script, &error));
  CAPTURE(error);
  CHECK(error.find('\x1b') == std::string::npos);
  CHECK(error.find('\x07') == std::string::npos);
  // std::string::find looks at the stored bytes and not at the terminator, so a match would mean a
  // NUL inside the message.
  CHECK(error.find('\0') == std::string::npos);
  CHECK(error.find("\\x1b]0;owned\\x07") != std::string::npos);

  // A control byte after a backslash in a string names an unknown escape.
  CHECK_FALSE(ParsePageScript("call f \"a\\\x1b[2J\"\n", &script, &error));
  CAPTURE(error);
  CHECK(error.find('\x1b') == std::string::npos);
  // In the message itself two backslashes stand before x1b: the one from the script, then the one
  // that begins the escaped form of the control byte.
  CHECK(error.find("unknown escape \\\\x1b") != std::string::npos);
}

TEST_CASE("PNG directories stay under the output directory") {
  struct Case {
    const char* directory;
    bool plain;
  };
  // Dots are fine inside a name, as in run-1.2_x, but a part that is just "." or ".." is refused.
  // So is an empty part, which is what "a//b" and the trailing slash of "a/" produce.
  const Case kCases[] = {
      {"frames", true}, {"a/b/c", true}, {"run-1.2_x", true}, {"", false},
      {"/tmp", false},  {"..", false},   {".", false},        {"a/../b", false},
      {"a//b", false},  {"a/", false},   {"a/./b", false},    {"a b", false},
      {"~/x", false},   {"a\\b", false}, {"$HOME", false},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.directory);
    CHECK(IsPlainRelativeDirectory(c.directory) == c.plain);
    PageScript script;
    std::string error;
    std::string text =
        std::string("png every 1 ") + c.directory + "\npaint 1 1 1 1 1\n";
    // Empty or spaced names change the token count instead.
    if (std::string(c.directory).find(' ') != std::string::npos ||
        c.directory[0] == '\0') {
      continue;
    }
    // The parser must agree with the predicate checked above, so a directory that is not plain
    // makes the whole script fail.
    CHECK(ParsePageScript(text, &script, &error) == c.plain);
  }
}

TEST_CASE("script files that cannot be read are reported by path") {
  PageScript script;
  std::string error;
  CHECK_FALSE(LoadPageScript("/nonexistent/page", &script, &error));
  CHECK(error.rfind("/nonexistent/page: ", 0) == 0);
  // On Linux a directory can be opened for reading and fails only when it is read, so this covers
  // a later failure than the missing file above.
  CHECK_FALSE(LoadPageScript("/", &script, &error));
  CHECK(error.rfind("/: ", 0) == 0);
}

}  // namespace
}  // namespace vesk_host
