// The page script of a headless run: the calls a page would make on the
// module's object, as a small line-oriented text format. The particle
// commands (view to png) drive the particle module; the generic ones (call
// to wait-until) drive any module.
//
//   # comment (also after a command)    blank lines are ignored
//   view W H                  resize the embedding to W x H (0..16384 each,
//                             at most kMaxViewPixels in all)
//   init N                    init(N); N particles (0..2147483647)
//   paint X Y FORCE TRAILS SSE2 [repeat N]
//                             N frames (default 1) of paint(X, Y, FORCE,
//                             TRAILS, SSE2) with the centre fixed
//   path circle CX CY R FRAMES FORCE TRAILS SSE2
//                             FRAMES frames with the centre going once round
//                             the circle (CX, CY) radius R, starting at
//                             angle 0 (CX + R, CY)
//   path line X0 Y0 X1 Y1 FRAMES FORCE TRAILS SSE2
//                             FRAMES frames with the centre going from
//                             (X0, Y0) to (X1, Y1), both ends included
//   png every K DIR           write frames K, 2K, 3K, ... as PNG files
//   png frames A,B,C DIR      write frames A, B and C as PNG files
//   png shown FILE            write the frame the view shows now (of any
//                             module, painted or not) as the PNG file FILE
//   audio wav FILE            write the module's audio to FILE (16-bit
//                             stereo PCM WAV), finished when the run ends
//   call NAME ARG...          call method NAME with the arguments
//   get NAME                  read property NAME and report its value
//   set NAME VALUE            set property NAME
//   expect call NAME ARG... == VALUE
//   expect get NAME == VALUE  the run fails, naming the line, unless the
//                             answer equals VALUE (numbers compare by value)
//   wait MS                   let the module run for MS milliseconds
//                             (0..600000): completions are delivered
//   wait-until get NAME == VALUE timeout MS
//                             as wait, until property NAME equals VALUE;
//                             the run fails if it does not within MS
//   mouse, wheel, key, char, focus
//                             input in the view (page_input_commands.h)
//
// ARG and VALUE are literals: numbers (whole ones within the int32 range
// are ints, others doubles), "strings" (with \" \\ \n \t escapes; '#'
// inside one is no comment), true, false, null, undefined. NAME is a plain
// name of letters, digits, '_' and '$' (at most 256 bytes). At most 64
// arguments; a string literal holds at most 65536 bytes.
//
// Numbers are decimal (X, Y, FORCE, CX, CY, R may have a fraction and a
// sign); TRAILS and SSE2 are 0/1 or false/true. Frames are counted from 1
// over the whole run, one per paint. DIR is a relative directory of plain
// names (letters, digits, '.', '_', '-'; no "." or ".." component) under the
// run's output directory; files are named frame-NNNNNN.png. FILE is a path
// of the same kind (its directories are made). Every error
// names its line.
#ifndef HOST_HEADLESS_PAGE_SCRIPT_H_
#define HOST_HEADLESS_PAGE_SCRIPT_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/base/limits.h"
#include "host/headless/page_input_commands.h"
#include "host/objects/script_value.h"

namespace vesk_host {

struct PageStep {
  enum class Kind {
    kView,
    kInit,
    kPaint,
    kCircle,
    kLine,
    kCall,       // call, expect call
    kGet,        // get, expect get
    kSet,
    kWait,
    kWaitUntil,  // wait-until get
    kPngShown,   // png shown
    kInput,      // mouse, wheel, key, char, focus
  };
  Kind kind = Kind::kView;
  int line = 0;
  int32_t width = 0;   // view
  int32_t height = 0;  // view
  int32_t count = 0;   // init
  // paint: the centre (x0, y0); circle: centre (x0, y0) and radius; line:
  // from (x0, y0) to (x1, y1).
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, radius = 0;
  double force = 0;
  bool keep_trails = false;
  bool use_sse2 = false;
  int64_t frames = 0;  // paint, circle, line
  // call, get, set, wait-until: the method or property and the arguments;
  // png shown: the file (relative, checked).
  std::string name;
  std::vector<ScriptValue> arguments;
  // set: the value; expect and wait-until: the expected answer.
  ScriptValue value;
  bool has_expected = false;
  int64_t wait_ms = 0;  // wait; wait-until's timeout
  PageInputStep input;  // the input commands

  // The centre of the |k|-th frame of this step (0 <= k < frames).
  void CentreOf(int64_t k, double* x, double* y) const;
};

struct PngRequest {
  int line = 0;
  int64_t every = 0;         // every K-th frame; 0 when |frames| is used
  std::set<int64_t> frames;  // these frames
  std::string directory;     // relative, checked
};

struct PageScript {
  std::vector<PageStep> steps;
  std::vector<PngRequest> png;
  // The WAV file of the run's audio (relative, checked); empty: none.
  std::string audio_wav;
  int audio_wav_line = 0;

  int64_t TotalFrames() const;
  // The directory (relative, as written) of frame |frame|'s PNG file, or
  // null when the frame is not asked for.
  const std::string* PngDirectoryOf(int64_t frame) const;
};

// Whether two script values are the same answer: equal, or numbers of
// equal value (an int and a double alike).
bool SameScriptAnswer(const ScriptValue& a, const ScriptValue& b);

// The longest wait a script may ask for.
constexpr int64_t kMaxWaitMs = 600000;

// The most frames one run may ask for, and the longest script file.
constexpr int64_t kMaxPageFrames = int64_t{1} << 40;
constexpr size_t kMaxPageScriptBytes = 1 << 20;

// A view's 2D context and image together: W x H x 4 bytes for the context's
// backing store and the same rounded up to the allocation granularity for
// the image the module paints into.
uint64_t ViewMemoryBytes(int32_t width, int32_t height);
// Whether a view of that size can be shown within the module's memory
// limit; a larger one is refused at its script line.
bool ViewFitsModuleMemory(int32_t width, int32_t height);
// The most pixels a view that fits may have (W x H): half the module's
// memory each for context and image, 33554432 with 256 MiB.
constexpr uint64_t kMaxViewPixels = kMaxModuleMemoryBytes / 8;

// Parses |text|. False with |error| set to "line N: what" on the first
// mistake.
bool ParsePageScript(const std::string& text, PageScript* script,
                     std::string* error);
// Reads and parses the file at |path|; |error| starts with the path.
bool LoadPageScript(const std::string& path, PageScript* script,
                    std::string* error);

// True when |directory| is a relative path of plain names as above.
bool IsPlainRelativeDirectory(const std::string& directory);

}  // namespace vesk_host

#endif  // HOST_HEADLESS_PAGE_SCRIPT_H_
