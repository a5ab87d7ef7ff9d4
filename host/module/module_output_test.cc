// Tests of a module's output on the host's standard error: escaping, lines
// split across chunks, the cut of long lines, and the bound on a module
// that floods its output.
#include "host/module/module_output.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/base/text_escape.h"

namespace vesk_host {
namespace {

// Each row pairs raw bytes with the text expected on the terminal. Sequences that are ill-formed
// UTF-8, and C1 controls even when well-formed, are expected as \xNN byte by byte. The backslash
// is doubled so that a module printing the four characters \x1b cannot be mistaken for one that
// sent a real ESC.
TEST_CASE("module text is escaped for the terminal, well-formed UTF-8 kept") {
  struct Case {
    const char* what;
    std::string text;
    std::string escaped;
  };
  // The NUL row passes its length because a bare literal would end at the NUL. Literals such as
  // "\x9b" "2J" are split because a hex escape takes all hex digits that follow it and would
  // swallow the 2. The "broken sequence" row fixes how decoding resumes: \xe6 alone is escaped,
  // and the \xc3\xa9 right after it is still read as a good character.
  const Case cases[] = {
      {"printable ASCII", "plain text 123 ~", "plain text 123 ~"},
      {"backslash doubled", "a\\b", "a\\\\b"},
      {"clear screen", "\x1b[2Jhi", "\\x1b[2Jhi"},
      {"title change", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"bell", "ding\a", "ding\\x07"},
      {"carriage return", "100%\rdone", "100%\\x0ddone"},
      {"tab", "a\tb", "a\\x09b"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"two-byte character", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"no-break space, first after C1", "\xc2\xa0", "\xc2\xa0"},
      {"three-byte characters", "\xe6\x97\xa5\xe6\x9c\xac",
       "\xe6\x97\xa5\xe6\x9c\xac"},
      {"four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"C1 control sequence introducer",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"C1 control, first", "\xc2\x80", "\\xc2\\x80"},
      {"raw C1 byte",
       "\x9b"
       "2J",
       "\\x9b2J"},
      {"stray continuation byte", "a\x80z", "a\\x80z"},
      {"byte never in UTF-8", "\xff\xfe", "\\xff\\xfe"},
      {"truncated at the end", "caf\xc3", "caf\\xc3"},
      {"truncated before ASCII", "\xe6\x97(", "\\xe6\\x97("},
      {"broken sequence, then a good one", "\xe6\xc3\xa9", "\\xe6\xc3\xa9"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"overlong three-byte", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"overlong four-byte", "\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(EscapeUtf8ForTerminal(c.text) == c.escaped);
  }
}

TEST_CASE("byte counts read in the nearest unit") {
  CHECK(ByteCountText(0) == "0 bytes");
  CHECK(ByteCountText(1) == "1 byte");
  CHECK(ByteCountText(1023) == "1023 bytes");
  CHECK(ByteCountText(64 * 1024) == "64.0 KiB");
  CHECK(ByteCountText(200ull << 20) == "200.0 MiB");
  CHECK(ByteCountText(3ull << 29) == "1.5 GiB");
}

// A module's output with the lines it prints kept, on a clock the test
// sets.
struct CapturedOutput {
  std::vector<std::string> lines;
  // Runs parallel to lines: entry i is the test clock's reading when line i was printed.
  std::vector<int64_t> line_times_ms;
  // Bytes printed to the sink, prefixes and escapes included, unlike output.byte_count(), which
  // counts the raw bytes fed in.
  uint64_t byte_count = 0;
  int64_t now_ms = 0;
  // Must stay the last member. Its callbacks write to the members above, and its destructor calls
  // Finish, which may still print, so it has to be built after them and destroyed before them. The
  // callbacks hold this, so the struct must stay where it was made; ModuleOutput being
  // non-copyable ensures that.
  ModuleOutput output{"particle", 12345,
                      [this](const std::string& line) {
                        lines.push_back(line);
                        line_times_ms.push_back(now_ms);
                        byte_count += line.size();
                      },
                      [this] { return now_ms; }};

  void Feed(ModuleStream stream, const std::string& chunk) {
    output.Feed(stream, chunk.data(), chunk.size());
  }
  int CountStarting(const std::string& start) const {
    int count = 0;
    // rfind with position 0 can match at the very start alone, so this is a prefix test; the
    // comparison adds 0 or 1.
    for (const std::string& line : lines) count += line.rfind(start, 0) == 0;
    return count;
  }
};

// Escaping is done on the joined line, not on the chunks, so a UTF-8 character split between reads
// must come out whole, and a split control sequence must still be escaped.
TEST_CASE("chunks become whole lines with the module's prefix") {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"two lines in one chunk",
       {"one\ntwo\n"},
       {"[particle 12345] one\n", "[particle 12345] two\n"}},
      {"a line over three chunks",
       {"he", "ll", "o\n"},
       {"[particle 12345] hello\n"}},
      {"a chunk ending on the newline",
       {"a\n", "b\n"},
       {"[particle 12345] a\n", "[particle 12345] b\n"}},
      {"a character split across chunks",
       {"caf\xc3", "\xa9\n"},
       {"[particle 12345] caf\xc3\xa9\n"}},
      {"a four-byte character in four chunks",
       {"\xf0", "\x9f", "\x98", "\x80\n"},
       {"[particle 12345] \xf0\x9f\x98\x80\n"}},
      {"a clear-screen sequence split",
       {"\x1b", "[2J\n"},
       {"[particle 12345] \\x1b[2J\n"}},
      {"CR before the newline dropped",
       {"dos line\r\n"},
       {"[particle 12345] dos line\n"}},
      {"CR inside a line kept as an escape",
       {"50%\r100%\n"},
       {"[particle 12345] 50%\\x0d100%\n"}},
      {"an empty line", {"\n"}, {"[particle 12345]\n"}},
      {"a last line without newline",
       {"last words"},
       {"[particle 12345] last words\n"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CapturedOutput captured;
    for (const std::string& chunk : c.chunks) {
      captured.Feed(ModuleStream::kStderr, chunk);
    }
    // Prints the one case that has no final newline. For the others no bytes are pending at this
    // point, so it adds no line.
    captured.output.EndStream(ModuleStream::kStderr);
    CHECK(captured.lines == c.lines);
    // Nothing held back or cut: no total.
    captured.output.Finish();
    CHECK(captured.lines == c.lines);
  }
}

// Chunks of the two streams are interleaved in the middle of a line, which would give "frame
// warning: " if the pending text were shared.
TEST_CASE("standard output and error keep their own partial lines") {
  CapturedOutput captured;
  captured.Feed(ModuleStream::kStdout, "frame ");
  captured.Feed(ModuleStream::kStderr, "warning: ");
  captured.Feed(ModuleStream::kStdout, "42\n");
  captured.Feed(ModuleStream::kStderr, "slow\n");
  // Stays pending, so it is missing from the check below until Finish ends the stream. It then
  // counts as the third line.
  captured.Feed(ModuleStream::kStdout, "unended");
  CHECK(captured.lines ==
        std::vector<std::string>{"[particle 12345 stdout] frame 42\n",
                                 "[particle 12345] warning: slow\n"});
  captured.output.Finish();
  CHECK(captured.lines.back() == "[particle 12345 stdout] unended\n");
  CHECK(captured.output.line_count() == 3);
}

TEST_CASE("a very long line is cut with a marker, the rest dropped") {
  const std::string marker = " [cut: line longer than 4096 bytes]\n";
  SUBCASE("ASCII, fed in pieces") {
    CapturedOutput captured;
    std::string piece(1000, 'a');
    // The cut falls in the fifth piece: 4000 bytes are held, 97 more are taken, and 4097 exceeds
    // the limit. The other 45 pieces add to the byte count but print nothing.
    for (int i = 0; i < 50; ++i) captured.Feed(ModuleStream::kStderr, piece);
    // The cut line is printed as soon as it is cut.
    REQUIRE(captured.lines.size() == 1);
    CHECK(captured.lines[0] ==
          "[particle 12345] " + std::string(kModuleLineBytes, 'a') + marker);
    // The newline ends the cut line, so "tail of it" is dropped with it, and "next" starts afresh
    // with the cut flag cleared.
    captured.Feed(ModuleStream::kStderr, "tail of it\nnext\n");
    REQUIRE(captured.lines.size() == 2);
    CHECK(captured.lines[1] == "[particle 12345] next\n");
    captured.output.Finish();
    REQUIRE(captured.lines.size() == 3);
    // 50 * 1000 bytes, 11 for "tail of it" and 5 for "next", newlines included, make 50016, or
    // 48.8 KiB. The total appears because a line was cut; there is no "more lines" summary, since
    // a cut line counts as shown and not as held back.
    CHECK(captured.lines[2] ==
          "vesk-host: particle 12345: 2 lines, 48.8 KiB of output, 2 shown\n");
  }
  // A line is cut when its 4097th byte arrives, so 4096 bytes followed by the newline pass whole.
  SUBCASE("exactly the limit is not cut") {
    CapturedOutput captured;
    captured.Feed(ModuleStream::kStderr,
                  std::string(kModuleLineBytes, 'b') + "\n");
    REQUIRE(captured.lines.size() == 1);
    CHECK(captured.lines[0] ==
          "[particle 12345] " + std::string(kModuleLineBytes, 'b') + "\n");
  }
  // With 4094 bytes before it, the character takes indices 4094 to 4096. The cut starts at 4096,
  // steps back over two continuation bytes and stops at the lead byte, keeping 4094 bytes instead
  // of leaving half a character to be escaped.
  SUBCASE("the cut does not split a character") {
    CapturedOutput captured;
    // A three-byte character on bytes 4095..4097 of the line.
    captured.Feed(ModuleStream::kStderr,
                  std::string(kModuleLineBytes - 2, 'c') +
                      "\xe6\x97\xa5"
                      "more\n");
    REQUIRE(captured.lines.size() == 1);
    CHECK(captured.lines[0] == "[particle 12345] " +
                                   std::string(kModuleLineBytes - 2, 'c') +
                                   marker);
  }
}

// The held-back line counts of the summaries: "... 1,234 more lines".
uint64_t HeldBackInSummary(const std::string& line) {
  const std::string start = "vesk-host: ... ";
  std::string digits;
  // Expects a line that begins with start, which the caller checks first. Commas are skipped
  // because strtoull would stop at the first one and read "1,234" as 1.
  for (size_t i = start.size(); i < line.size() && line[i] != ' '; ++i) {
    if (line[i] != ',') digits += line[i];
  }
  return std::strtoull(digits.c_str(), nullptr, 10);
}

TEST_CASE("a module flooding its output gets a bounded share of stderr") {
  const std::string summary_start = "vesk-host: ... ";
  SUBCASE("200 MiB of short lines") {
    CapturedOutput captured;
    // 64 KiB chunks of 64-byte lines; 5 ms pass per chunk, 16 s in all.
    std::string chunk;
    while (chunk.size() < 64 * 1024) {
      chunk += std::string(58, 'x') + "\x1b[31m\n";
    }
    // The byte and line totals below rely on this: 58 letters and a 6-byte tail make 64 bytes, so
    // a chunk holds exactly 1024 lines and no line crosses into the next chunk, which goes to the
    // other stream.
    REQUIRE(chunk.size() == 64 * 1024);
    const int chunk_count = 200 * 16;
    for (int i = 0; i < chunk_count; ++i) {
      captured.Feed(i % 2 != 0 ? ModuleStream::kStdout : ModuleStream::kStderr,
                    chunk);
      captured.now_ms += 5;
    }
    captured.output.Finish();
    CAPTURE(captured.lines.back());
    CHECK(captured.byte_count < 200 * 1024);
    // Each stream has an allowance of its own.
    CHECK(captured.output.shown_line_count() == 2 * kShownModuleLines);
    // 200 MiB divided by 64 bytes a line: 3,276,800.
    const uint64_t line_count = uint64_t{200} << 20 >> 6;
    CHECK(captured.output.line_count() == line_count);
    CHECK(captured.output.byte_count() == uint64_t{200} << 20);
    // At most one summary a second, and every line counted somewhere.
    uint64_t held_back = 0;
    // One interval before the clock's start, so that the first summary passes the spacing check
    // whenever it comes.
    int64_t last_summary_ms = -1000;
    int summary_count = 0;
    for (size_t i = 0; i + 1 < captured.lines.size(); ++i) {
      if (captured.lines[i].rfind(summary_start, 0) != 0) continue;
      ++summary_count;
      // Finish prints its summary without looking at the interval. It passes here because the
      // feed's last summary comes at 15000 ms and the clock stands at 16000 ms when Finish runs.
      CHECK(captured.line_times_ms[i] - last_summary_ms >= 1000);
      last_summary_ms = captured.line_times_ms[i];
      held_back += HeldBackInSummary(captured.lines[i]);
      CHECK(captured.lines[i].find("from particle 12345 suppressed\n") !=
            std::string::npos);
    }
    CHECK(summary_count >= 2);
    CHECK(summary_count <= 17);
    // No line may be lost or counted twice: the 400 shown and the 3,276,400 in the summaries add
    // up to all that were fed.
    CHECK(held_back + 2 * kShownModuleLines == line_count);
    CHECK(captured.lines.back() ==
          "vesk-host: particle 12345: 3,276,800 lines, 200.0 MiB of output, "
          "400 shown\n");
    // What was shown was escaped.
    CHECK(captured.lines[0] ==
          "[particle 12345] " + std::string(58, 'x') + "\\x1b[31m\n");
  }
  SUBCASE("200 MiB in one line") {
    CapturedOutput captured;
    const std::string chunk(64 * 1024, 'y');
    for (int i = 0; i < 200 * 16; ++i) {
      captured.Feed(ModuleStream::kStderr, chunk);
      captured.now_ms += 5;
    }
    captured.output.Finish();
    // The cut line and the total. The line has no newline, so Finish is what ends it and makes the
    // count 1.
    CHECK(captured.lines.size() == 2);
    CHECK(captured.byte_count < 8 * 1024);
    CHECK(captured.lines.back() ==
          "vesk-host: particle 12345: 1 line, 200.0 MiB of output, "
          "1 shown\n");
  }
  SUBCASE("lines of control bytes end the full lines sooner") {
    CapturedOutput captured;
    // Each line prints four times its size, about 16 KiB.
    const std::string line = std::string(kModuleLineBytes - 1, '\x01') + "\n";
    for (int i = 0; i < 100; ++i) captured.Feed(ModuleStream::kStderr, line);
    captured.output.Finish();
    CHECK(captured.output.shown_line_count() <= 5);
    CHECK(captured.byte_count < kShownModuleBytes + 2 * 16 * 1024);
    CHECK(captured.CountStarting(summary_start) == 1);
  }
  SUBCASE("a clock that stands still summarizes at the end only") {
    CapturedOutput captured;
    for (int i = 0; i < 1000; ++i) {
      captured.Feed(ModuleStream::kStderr, "line " + std::to_string(i) + "\n");
    }
    CHECK(captured.lines.size() == kShownModuleLines);
    CHECK(captured.lines.back() == "[particle 12345] line 199\n");
    captured.output.Finish();
    REQUIRE(captured.lines.size() == kShownModuleLines + 2);
    CHECK(captured.lines[kShownModuleLines] ==
          "vesk-host: ... 800 more lines (7.0 KiB) from particle 12345 "
          "suppressed\n");
  }
}

TEST_CASE("a flood on one stream does not hide the other stream's lines") {
  struct Case {
    ModuleStream flooded;
    ModuleStream quiet;
    const char* quiet_line;
  };
  const Case cases[] = {
      {ModuleStream::kStderr, ModuleStream::kStdout,
       "[particle 12345 stdout] ready\n"},
      {ModuleStream::kStdout, ModuleStream::kStderr,
       "[particle 12345] ready\n"},
  };
  for (const Case& c : cases) {
    CapturedOutput captured;
    // Far more than the flooded stream's allowance before the quiet
    // stream's line is read, as a poll round may deliver them.
    std::string flood;
    for (int i = 0; i < 4 * static_cast<int>(kShownModuleLines); ++i) {
      flood += "flooding line..\n";
    }
    captured.Feed(c.flooded, flood);
    captured.Feed(c.quiet, "ready\n");
    captured.output.Finish();
    CHECK(std::count(captured.lines.begin(), captured.lines.end(),
                     std::string(c.quiet_line)) == 1);
    // The full allowance of the flooded stream plus the one quiet line; a limit shared by both
    // streams would give 200 and hide "ready".
    CHECK(captured.output.shown_line_count() == kShownModuleLines + 1);
  }
}

TEST_CASE("a listener gets each printed line's source and text") {
  std::vector<std::pair<OutputLineSource, std::string>> heard;
  std::vector<std::string> printed;
  int64_t now_ms = 0;
  {
    // The inner scope matters: the destructor finishes the output, so the summary and the total
    // reach both callbacks before the checks. The vectors are declared outside it because they
    // must outlive the object.
    ModuleOutput output(
        "particle", 12345,
        [&](const std::string& line) { printed.push_back(line); },
        [&] { return now_ms; },
        [&](OutputLineSource source, const std::string& text) {
          heard.emplace_back(source, text);
        });
    const std::string out = "frame \x1b[2J\n\n";
    output.Feed(ModuleStream::kStdout, out.data(), out.size());
    const std::string err = "warn\n";
    output.Feed(ModuleStream::kStderr, err.data(), err.size());
    std::string flood;
    // "warn" has used one of the 200 lines of standard error, so 199 of these 210 are shown and 11
    // held back, at 2 bytes each the "22 bytes" below. The two lines on standard output do not
    // count against them.
    for (uint64_t i = 0; i < kShownModuleLines + 10; ++i) flood += "x\n";
    output.Feed(ModuleStream::kStderr, flood.data(), flood.size());
  }
  // The sink and the listener heard the same lines, in the same order.
  REQUIRE(heard.size() == printed.size());
  CHECK(heard[0] == std::make_pair(OutputLineSource::kStdout,
                                   std::string("frame \\x1b[2J")));
  CHECK(heard[1] == std::make_pair(OutputLineSource::kStdout, std::string()));
  CHECK(heard[2] ==
        std::make_pair(OutputLineSource::kStderr, std::string("warn")));
  const size_t end = heard.size();
  // Three lines before the flood, 199 of the flood, then the summary and the total.
  REQUIRE(end == 3 + (kShownModuleLines - 1) + 2);
  CHECK(heard[end - 2] ==
        std::make_pair(OutputLineSource::kHost,
                       std::string("... 11 more lines (22 bytes) from "
                                   "particle 12345 suppressed")));
  CHECK(heard[end - 1].first == OutputLineSource::kHost);
  CHECK(printed[end - 1] == "vesk-host: " + heard[end - 1].second + "\n");
  // A listener without a sink hears as much.
  std::vector<std::string> alone;
  {
    // The empty clock argument falls back to the steady clock. Nothing is held back here, so the
    // destructor adds no host line to what the listener hears.
    ModuleOutput output("particle", 1, LineSink(), {},
                        [&](OutputLineSource, const std::string& text) {
                          alone.push_back(text);
                        });
    output.Feed(ModuleStream::kStderr, "a\nb\n", 4);
  }
  CHECK(alone == std::vector<std::string>{"a", "b"});
}

TEST_CASE("the end of standard error is kept raw, standard output is not") {
  CapturedOutput captured;
  std::string flood;
  // Numbered lines make a tail that is shifted by even one byte differ from the expected text.
  for (int i = 0; flood.size() < 200 * 1024; ++i) {
    flood += "err " + std::to_string(i) + "\x1b\n";
  }
  // The kept tail is trimmed to 64 KiB only once it exceeds 128 KiB. More than 200 KiB in 4 KiB
  // chunks passes that point twice, at the 33rd and the 50th chunk, so the check covers text kept
  // across trims. The "out" lines between the chunks must not show up in it.
  for (size_t at = 0; at < flood.size(); at += 4096) {
    captured.Feed(ModuleStream::kStderr, flood.substr(at, 4096));
    captured.Feed(ModuleStream::kStdout, "out\n");
  }
  CHECK(captured.output.stderr_tail() ==
        flood.substr(flood.size() - kModuleStderrTailBytes));
  CapturedOutput small;
  small.Feed(ModuleStream::kStderr, "oops\n");
  CHECK(small.output.stderr_tail() == "oops\n");
}

TEST_CASE("modules on several threads share a descriptor without mixing") {
  FILE* file = tmpfile();
  REQUIRE(file != nullptr);
  const int kModules = 4;
  const std::string text(3000, 'z');
  {
    std::vector<std::thread> watchers;
    for (int m = 0; m < kModules; ++m) {
      // m is captured by value because the loop changes it while the threads run; text and file
      // are shared and outlive the join.
      watchers.emplace_back([m, &text, file] {
        ModuleOutput output("module" + std::to_string(m), 100 + m,
                            DescriptorLineSink(fileno(file)));
        // Lines fed in two pieces, so that the sink must join them.
        for (int i = 0; i < 20; ++i) {
          output.Feed(ModuleStream::kStderr, text.data(), 1500);
          output.Feed(ModuleStream::kStderr, text.data(), 1500);
          output.Feed(ModuleStream::kStderr, "\n", 1);
        }
      });
    }
    // All writing must be over before the file is read back. Each thread's ModuleOutput is
    // destroyed, and so finished, before its thread ends.
    for (std::thread& watcher : watchers) watcher.join();
  }
  // The sinks wrote through the descriptor, which shares its offset with this stream, so reading
  // has to go back to the start first.
  rewind(file);
  std::string contents;
  char buffer[8192];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
    contents.append(buffer, got);
  }
  fclose(file);
  int line_count = 0;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    // A missing newline would mean that the last line was written in part.
    REQUIRE(end != std::string::npos);
    std::string line = contents.substr(start, end - start);
    bool whole = false;
    for (int m = 0; m < kModules; ++m) {
      // Comparing with the complete line of one module catches both a line broken by another
      // module's text and one printed in two parts.
      whole = whole || line == "[module" + std::to_string(m) + " " +
                                   std::to_string(100 + m) + "] " + text;
    }
    CHECK_MESSAGE(whole, line.substr(0, 80));
    ++line_count;
    start = end + 1;
  }
  CHECK(line_count == kModules * 20);
}

}  // namespace
}  // namespace vesk_host
