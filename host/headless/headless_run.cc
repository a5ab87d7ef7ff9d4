// The headless run loop: start, embed, play the script, write PNG files,
// report.
#include "host/headless/headless_run.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "host/browser/browser_input_target.h"
#include "host/browser/embedding.h"
#include "host/graphics/frame_sink.h"
#include "host/browser/module_session.h"
#include "host/headless/png_writer.h"
#include "host/browser/script_object_client.h"
#include "host/base/text_escape.h"
#include "host/headless/wav_audio_sink.h"

namespace vesk_host {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a run cannot distort a frame's
// time.
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

// A one-line bar on standard error, redrawn at most ten times a second.
class ProgressBar {
 public:
  // A total of 0 disables the bar, which also keeps Update from dividing by zero.
  ProgressBar(int64_t total, bool enabled)
      : total_(total), enabled_(enabled && total > 0) {}
  // Ends the bar's line on every way out of Play, so a failure message does not land on the same
  // line as the bar.
  ~ProgressBar() { Finish(); }

  void Update(int64_t done, double frames_per_second) {
    if (!enabled_) return;
    Clock::time_point now = Clock::now();
    // The first and the last update are drawn whatever the time since the previous one, so the bar
    // always ends at its full count.
    if (drawn_ && done < total_ &&
        now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    drawn_ = true;
    constexpr int kWidth = 40;
    // Integer division rounds down: 3 of 6 frames fill 20 of the 40 places, and the bar is full
    // only when done reaches the total.
    int filled = static_cast<int>(kWidth * done / total_);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    fprintf(stderr, "\r[%s] %lld/%lld frames, %.1f frames/s ", bar,
            static_cast<long long>(done), static_cast<long long>(total_),
            frames_per_second);
    fflush(stderr);
  }
  // Clears both flags, so a second call prints no extra newline and a later Update draws nothing.
  void Finish() {
    if (enabled_ && drawn_) fprintf(stderr, "\n");
    drawn_ = false;
    enabled_ = false;
  }

 private:
  int64_t total_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point last_;
};

// Makes |relative| (checked plain names) under |base|; every component must
// end up a real directory, not a link to somewhere else.
bool MakeDirectories(const std::string& base, const std::string& relative,
                     std::string* error) {
  std::string path = base;
  size_t start = 0;
  // One component is handled per pass. For "shots/a" the first pass makes base/shots, the second
  // starts at 6, finds no slash and makes base/shots/a, then start becomes 8, past the size of 7,
  // and the loop ends.
  while (start <= relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    path += "/" + relative.substr(start, slash - start);
    // An existing entry is accepted here because several requests or an earlier run may share a
    // directory. Whether it really is a directory is decided by the next check.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "cannot make " + path + ": " + strerror(errno);
      return false;
    }
    struct stat info;
    // lstat does not follow a link in the last component, so a link to a directory is refused just
    // as a regular file is.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      *error = path + " is not a plain directory";
      return false;
    }
    start = slash + 1;
  }
  return true;
}

// Frame 2 becomes frame-000002.png, so names sort in frame order up to 999999. Larger numbers only
// get longer, and the buffer holds the widest 64-bit value. The directory must already have been
// made.
std::string PngPath(const std::string& out_dir, const std::string& directory,
                    int64_t frame) {
  char name[40];
  snprintf(name, sizeof(name), "frame-%06lld.png",
           static_cast<long long>(frame));
  return out_dir + "/" + directory + "/" + name;
}

std::string AtLine(const PageStep& step, const std::string& what) {
  return "line " + std::to_string(step.line) + ": " + what;
}

// Holds the state of a single run and is meant for one call of Run, since results, session and
// audio sink are not reset between runs. It keeps references to the script and the options, which
// must outlive it.
class Runner {
 public:
  Runner(const PageScript& script, const HeadlessOptions& options)
      : script_(script), options_(options) {}

  HeadlessResult Run() {
    // The first stage that fails skips the later ones, but Finish runs in every case. It has to
    // cope with a session that was never started, and it can still turn a successful script into a
    // failed run.
    result_.ok = Prepare() && Start() && Play();
    Finish();
    return result_;
  }

 private:
  // Keeps the first error, so that the consequences found while shutting down do not hide the
  // cause. It returns false to let callers fail in one statement, but it does not touch
  // result_.ok.
  bool Fail(const std::string& what) {
    if (result_.error.empty()) result_.error = what;
    return false;
  }
  // Fails |step| with |what|, and says what became of the module when its
  // connection broke.
  bool StepFailed(const PageStep& step, const std::string& what) {
    if (!session_->browser().broken()) return Fail(AtLine(step, what));
    return Fail(
        AtLine(step, what + ": the module " + session_->DescribeFailure()));
  }

  // Checks the output paths before the module is started. The output directory itself is required
  // only when numbered PNG frames or a WAV file are requested.
  bool Prepare() {
    struct stat info;
    if (!script_.png.empty() && (stat(options_.out_dir.c_str(), &info) != 0 ||
                                 !S_ISDIR(info.st_mode))) {
      return Fail("output directory " + options_.out_dir + " does not exist");
    }
    // Paint only opens files and makes no directories, so those of all numbered requests must
    // exist before the first frame.
    for (const PngRequest& png : script_.png) {
      std::string error;
      if (!MakeDirectories(options_.out_dir, png.directory, &error)) {
        return Fail("line " + std::to_string(png.line) + ": " + error);
      }
    }
    return PrepareAudio();
  }

  // Makes the script's WAV file (and its directories) before the module
  // starts, so that a bad path fails the run at once.
  bool PrepareAudio() {
    const std::string& file = script_.audio_wav;
    // Without a WAV file audio_ stays null, and Start then hands the session a null sink.
    if (file.empty()) return true;
    std::string at = "line " + std::to_string(script_.audio_wav_line) + ": ";
    struct stat info;
    if (stat(options_.out_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return Fail("output directory " + options_.out_dir + " does not exist");
    }
    std::string error;
    // For "sound/a.wav" only "sound" is made. A name without a slash goes straight into the output
    // directory.
    size_t slash = file.rfind('/');
    if (slash != std::string::npos &&
        !MakeDirectories(options_.out_dir, file.substr(0, slash), &error)) {
      return Fail(at + error);
    }
    std::string path = options_.out_dir + "/" + file;
    audio_.reset(new WavAudioSink());
    if (!audio_->Open(path, &error)) return Fail(at + error);
    result_.wav_file = path;
    return true;
  }

  // Starts the module and builds the clients that talk to it. The session receives plain pointers
  // to the frame and audio sinks, which therefore have to outlive it.
  bool Start() {
    EmbeddingOptions embed;
    embed.session.launch.module_path = options_.module_path;
    embed.session.launch.forward_stderr = options_.forward_module_stderr;
    embed.session.launch.confinement = options_.confinement;
    embed.session.browser.frame_sink = &sink_;
    embed.session.browser.audio_sink = audio_.get();
    embed.session.browser.report_faults_on_stderr =
        options_.report_faults_on_stderr;
    embed.session.io_timeout_ms = options_.io_timeout_ms;
    embed.session.call_timeout_ms = options_.call_timeout_ms;
    embed.session.browser.url_access = options_.url_access;
    // The script's view lines size the instance.
    embed.has_view = false;
    Embedding embedding;
    std::string error;
    if (!StartEmbedding(embed, &embedding, &error)) return Fail(error);
    // Taken over before the script object is fetched, so that if the fetch fails, Finish still
    // shuts the module down and records how it ended.
    session_ = std::move(embedding.session);
    instance_ = embedding.instance;
    BrowserHost& browser = session_->browser();
    ObjectRef object{0, 0};
    if (browser.GetInstanceObject(instance_, &object) != vesk::SRPC_OK) {
      return Fail(browser.broken()
                      ? "the module gave no script object: the module " +
                            session_->DescribeFailure()
                      : "the module gave no script object");
    }
    // These helpers point at the browser inside the session and must be destroyed before it.
    object_.reset(new ScriptObjectClient(&browser, object));
    input_target_.reset(new BrowserInputTarget(&browser));
    input_.reset(new InputQueue(input_target_.get(), instance_));
    return true;
  }

  // Queues an input command's event; the queue goes out before the next
  // command of another kind (and at the script's end), so consecutive
  // moves coalesce as a page's do within a frame.
  bool PostInput(const PageStep& step) {
    std::string error;
    // Focus changes go through the same queue as the other events, so they keep their place among
    // them.
    const uint64_t id =
        step.input.is_focus ? input_->PostFocus(step.input.has_focus, &error)
                            : input_->Post(step.input.event, &error);
    if (id == 0) return Fail(AtLine(step, error));
    // Delivery happens at a later command, so the event's own line is kept for the message should
    // the module fail it.
    input_lines_[id] = step.line;
    return true;
  }

  // Sends what is waiting and stops at the first event the module failed. An empty queue counts as
  // success.
  bool DeliverInput() {
    if (!input_ || input_->pending() == 0) return true;
    for (const InputOutcome& outcome : input_->Deliver()) {
      auto line = input_lines_.find(outcome.id);
      PageStep at;
      at.line = line != input_lines_.end() ? line->second : 0;
      if (outcome.status == InputOutcome::Status::kFailed) {
        return StepFailed(at, "the module failed the input event");
      }
    }
    // Nothing recorded is waiting any longer, so a long script does not pile up old entries.
    input_lines_.clear();
    return true;
  }

  // Runs the steps in script order up to the first failure. Input steps are only queued, and every
  // other step first flushes that queue, so the module has seen all earlier input before it is
  // called.
  bool Play() {
    ProgressBar progress(script_.TotalFrames(), options_.progress);
    for (const PageStep& step : script_.steps) {
      if (step.kind == PageStep::Kind::kInput) {
        if (!PostInput(step)) return false;
        continue;
      }
      if (!DeliverInput()) return false;
      switch (step.kind) {
        case PageStep::Kind::kView:
          if (!View(step)) return false;
          break;
        case PageStep::Kind::kInit:
          if (!Init(step)) return false;
          break;
        case PageStep::Kind::kCall:
        case PageStep::Kind::kGet:
        case PageStep::Kind::kSet:
          if (!Ask(step)) return false;
          break;
        case PageStep::Kind::kWait:
        case PageStep::Kind::kWaitUntil:
          if (!Wait(step)) return false;
          break;
        case PageStep::Kind::kPngShown:
          if (!PngShown(step)) return false;
          break;
        // Every kind without a case of its own is treated as painting step.frames frames. A new
        // kind that does not paint needs its own case above.
        default:
          for (int64_t k = 0; k < step.frames; ++k) {
            if (!Paint(step, k)) return false;
            // The tiny addend keeps the rate finite should the summed call time still be zero.
            progress.Update(result_.frames,
                            result_.frames / (result_.seconds + 1e-12));
          }
          break;
      }
    }
    // Input at the end of the script has no later command to trigger its delivery.
    return DeliverInput();
  }

  // Applies a view line. A script may have several, each of which resizes the same instance.
  bool View(const PageStep& step) {
    Rect view{0, 0, step.width, step.height};
    if (session_->browser().DidChangeView(instance_, view, view) !=
        vesk::SRPC_OK) {
      return StepFailed(step, "the module failed the view change");
    }
    return true;
  }

  bool Init(const PageStep& step) {
    // Leaves exactly one argument, even when an earlier paint filled the shared vector with five.
    arguments_.assign(1, ScriptValue::Int32(step.count));
    ScriptResult answer =
        object_->Call(ScriptValue::String("init"), arguments_);
    // An answer other than true fails the step even when the call itself worked, as with an init
    // count the module turns down.
    if (!answer.ok() || answer.threw() ||
        answer.value != ScriptValue::Bool(true)) {
      return StepFailed(step, "init " + std::to_string(step.count) +
                                  " answered " + answer.Describe());
    }
    return true;
  }

  // What |step| (call, get or set) says, for its messages.
  static std::string Describe(const PageStep& step) {
    // A call reads as init(100), a set as "speed = 1", and a get as the bare property name.
    std::string text = step.name;
    if (step.kind == PageStep::Kind::kSet) {
      return text + " = " + step.value.Describe();
    }
    if (step.kind != PageStep::Kind::kCall) return text;
    text += "(";
    for (size_t i = 0; i < step.arguments.size(); ++i) {
      if (i > 0) text += ", ";
      text += step.arguments[i].Describe();
    }
    return text + ")";
  }

  // A wait-until step takes the default branch too, because Wait polls its property through this
  // method.
  ScriptResult Perform(const PageStep& step) {
    ScriptValue name = ScriptValue::String(step.name);
    switch (step.kind) {
      case PageStep::Kind::kCall:
        return object_->Call(name, step.arguments);
      case PageStep::Kind::kSet:
        return object_->SetProperty(name, step.value);
      default:
        return object_->GetProperty(name);
    }
  }

  // A call, get or set, and its expected answer if the script gives one.
  bool Ask(const PageStep& step) {
    ScriptResult answer = Perform(step);
    // An exception fails the step even when the script states no expected answer.
    if (!answer.ok() || answer.threw()) {
      return StepFailed(step, Describe(step) + " answered " +
                                  answer.Describe());
    }
    // For a set, step.value is the value to assign, while for a call or get it is the expected
    // answer.
    if (step.has_expected && !SameScriptAnswer(answer.value, step.value)) {
      return StepFailed(step, Describe(step) + " answered " +
                                  answer.value.Describe() + ", expected " +
                                  step.value.Describe());
    }
    // Only a get without an expectation prints its value; a met expectation stays silent. Name and
    // value are escaped because the answer is text chosen by the module and could carry terminal
    // control characters.
    if (step.kind == PageStep::Kind::kGet && !step.has_expected &&
        options_.report != nullptr) {
      fprintf(options_.report, "vesk-host: line %d: %s = %s\n", step.line,
              EscapeForTerminal(step.name).c_str(),
              EscapeForTerminal(answer.value.Describe()).c_str());
    }
    return true;
  }

  // Lets the module run for the step's time: completions (also those of
  // loads that end meanwhile) are delivered as they come. A wait-until
  // ends as soon as its property has the expected value and fails when it
  // has not by the end.
  bool Wait(const PageStep& step) {
    const int64_t ms = step.wait_ms;
    // Null for a plain wait, which then only delivers completions until its time is up.
    const PageStep* until =
        step.kind == PageStep::Kind::kWaitUntil ? &step : nullptr;
    BrowserHost& browser = session_->browser();
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    ScriptValue last;
    for (;;) {
      // Polled before the completion count is read, so a load that has just ended can be delivered
      // in this same pass.
      browser.state().PollUrlFetches();
      if (browser.state().pending_completions() > 0) {
        browser.DeliverCompletions();
      }
      // Tested before the property is read, so a module that died is reported as stopped and not
      // as a failed get.
      if (browser.broken()) {
        return StepFailed(step, "the module stopped while the script waited");
      }
      if (until != nullptr) {
        ScriptResult answer = Perform(*until);
        // An exception ends the wait at once instead of being retried until the timeout.
        if (!answer.ok() || answer.threw()) {
          return StepFailed(*until,
                            until->name + " answered " + answer.Describe());
        }
        last = answer.value;
        if (SameScriptAnswer(last, until->value)) return true;
      }
      Clock::time_point now = Clock::now();
      // The deadline is tested after the property, so the value is read at least once even with a
      // time of 0, and once more after the final pause.
      if (now >= end) break;
      // While completions are still queued the loop goes round without sleeping. Otherwise it
      // pauses for 2 ms or the time left, whichever is shorter, so with 1 ms to go it sleeps 1 ms
      // and does not overrun the deadline.
      if (browser.state().pending_completions() == 0) {
        // Nothing to deliver: look again shortly, not in a busy loop.
        auto pause = std::min<Clock::duration>(std::chrono::milliseconds(2),
                                               end - now);
        std::this_thread::sleep_for(pause);
      }
    }
    // Running out of time is the normal end of a plain wait and a failure only for wait-until.
    if (until == nullptr) return true;
    return StepFailed(*until, until->name + " was " + last.Describe() +
                                  " after " + std::to_string(ms) +
                                  " ms, not " + until->value.Describe());
  }

  // Writes the frame the view shows now, whoever painted it.
  bool PngShown(const PageStep& step) {
    std::shared_ptr<Graphics2D> bound =
        session_->browser().state().compositor().bound(instance_);
    // A bound context that holds no pixels counts as showing nothing, just like no context at all.
    if (!bound || bound->frame().pixels.empty()) {
      return Fail(AtLine(step, "the view shows no frame"));
    }
    struct stat info;
    // Prepare tests this directory only for numbered PNG requests and the WAV file, so a script
    // using just this command reaches the test here first.
    if (stat(options_.out_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return Fail("output directory " + options_.out_dir + " does not exist");
    }
    std::string error;
    size_t slash = step.name.rfind('/');
    if (slash != std::string::npos &&
        !MakeDirectories(options_.out_dir, step.name.substr(0, slash),
                         &error)) {
      return Fail(AtLine(step, error));
    }
    std::string path = options_.out_dir + "/" + step.name;
    if (!WritePng(path, bound->frame(), &error)) return Fail(error);
    // Added on every write, so a name used twice is also counted twice in the report.
    result_.png_files.push_back(path);
    return true;
  }

  // Paints repetition k, counted from 0, of the step. A frame is counted only after the module has
  // answered 1, and then has to be visible in the compositor as well.
  bool Paint(const PageStep& step, int64_t k) {
    double x = 0, y = 0;
    step.CentreOf(k, &x, &y);
    // Reusing the vector avoids building a new one for every frame.
    arguments_.resize(5);
    arguments_[0] = ScriptValue::Double(x);
    arguments_[1] = ScriptValue::Double(y);
    arguments_[2] = ScriptValue::Double(step.force);
    arguments_[3] = ScriptValue::Bool(step.keep_trails);
    arguments_[4] = ScriptValue::Bool(step.use_sse2);
    BrowserHost& browser = session_->browser();
    // Started after the arguments are filled in, so only the call is timed.
    Clock::time_point start = Clock::now();
    // The flush's completion goes out as soon as the call has returned, so
    // the next paint can flush again. A completion still queued after that
    // was queued by the module's own completion callback: delivering it
    // would only queue the next one, so it waits for the next call.
    ScriptResult answer = object_->Call(paint_name_, arguments_);
    // Read before any PNG is written, which keeps file output out of the frame times and the
    // reported rate.
    double call_ms = MillisecondsSince(start);
    // The count is stored only on success, so a first paint that fails is reported as frame 1
    // while the result still says 0 frames.
    int64_t number = result_.frames + 1;
    if (!answer.ok() || answer.threw() ||
        answer.value != ScriptValue::Double(1.0)) {
      return StepFailed(step, "paint of frame " + std::to_string(number) +
                                  " answered " + answer.Describe() +
                                  " instead of 1 (a frame flushed)");
    }
    result_.frames = number;
    result_.seconds += call_ms / 1000.0;
    // min_ms starts at 0, which no later time could undercut, so the first frame has to set it.
    // Times of 2.0, 1.5 and 3.0 ms end with a minimum of 1.5 and a maximum of 3.0.
    if (number == 1 || call_ms < result_.min_ms) result_.min_ms = call_ms;
    if (call_ms > result_.max_ms) result_.max_ms = call_ms;

    std::shared_ptr<Graphics2D> bound =
        browser.state().compositor().bound(instance_);
    // The answer 1 is the module's own word; this confirms that its view really has a frame to
    // write and to show to the observer.
    if (!bound || bound->frame().pixels.empty()) {
      return Fail(AtLine(step, "no frame is shown after a paint"));
    }
    if (const std::string* directory = script_.PngDirectoryOf(number)) {
      std::string path = PngPath(options_.out_dir, *directory, number);
      std::string error;
      if (!WritePng(path, bound->frame(), &error)) return Fail(error);
      result_.png_files.push_back(path);
    }
    // Called after the PNG is written. The frame belongs to the context held by bound, so the
    // pointer must not be kept beyond the callback.
    if (options_.on_frame) {
      options_.on_frame(HeadlessFrame{number, &bound->frame(),
                                      session_->process().pid(), call_ms});
    }
    return true;
  }

  // Shuts the module down, then adds what only shows at the end: a call timeout, recorded faults,
  // an unclean exit. Fail keeps the first message, so these are tried from the most telling to the
  // most general, and none replaces the error of a failed step.
  void Finish() {
    if (session_) {
      BrowserHost& browser = session_->browser();
      // Shutdown stands first so that it is called even when the connection is already broken.
      bool clean = session_->Shutdown(5000) && !browser.broken();
      result_.module_exit = session_->process().DescribeExit();
      if (session_->call_timed_out()) {
        Fail("the module did not answer a call within " +
             std::to_string(options_.call_timeout_ms) + " ms");
      }
      // A recorded fault fails the run even if every step of the script succeeded.
      if (!browser.state().faults().empty()) {
        Fail(GroupedCount(browser.state().fault_count()) +
             " module fault(s), the first: " +
             EscapeForTerminal(browser.state().faults()[0]));
      }
      if (!clean)
        Fail("the module did not end cleanly: " + result_.module_exit);
      // Run set ok before calling this method, so an error found here has to clear it.
      if (!result_.error.empty()) result_.ok = false;
    }
    FinishAudio();
    Report();
  }

  // The module's streams end with the session; the WAV file is finished
  // after that, when no clock can hand it a buffer any more.
  void FinishAudio() {
    // Without audio the members are left to the destructor, which releases them in the same order
    // as below.
    if (!audio_) return;
    object_.reset();
    input_.reset();
    input_target_.reset();
    session_.reset();
    std::string error;
    // Finish has already brought ok in line with the error, so a failure here clears it again by
    // itself.
    if (!audio_->Finish(&error)) {
      Fail(error);
      result_.ok = false;
    }
    result_.audio_frames = audio_->frames_written();
  }

  // Also called for failed runs, so the frames and files finished before the failure are still
  // listed.
  void Report() {
    FILE* out = options_.report;
    if (out == nullptr) return;
    // Skips the averages when nothing was painted, as they divide by the frame count and the
    // summed time.
    if (result_.frames > 0) {
      // The time is the sum of the paint calls, not the length of the run: 6 frames in 0.012 s
      // give 2.000 ms per frame and 500.0 frames/s, however long the script waited in between.
      double mean_ms = result_.seconds * 1000.0 / result_.frames;
      fprintf(out,
              "vesk-host: %lld frames, %.1f frames/s, %.3f ms per frame "
              "(paint call, flush and completion; fastest %.3f, slowest "
              "%.3f)\n",
              static_cast<long long>(result_.frames),
              result_.frames / result_.seconds, mean_ms, result_.min_ms,
              result_.max_ms);
    }
    if (!result_.wav_file.empty()) {
      fprintf(out, "vesk-host: %llu audio frames in %s\n",
              static_cast<unsigned long long>(result_.audio_frames),
              result_.wav_file.c_str());
    }
    if (!result_.png_files.empty()) {
      fprintf(out, "vesk-host: %zu PNG file%s, the last %s\n",
              result_.png_files.size(),
              result_.png_files.size() == 1 ? "" : "s",
              result_.png_files.back().c_str());
    }
    fflush(out);
  }

  const PageScript& script_;
  const HeadlessOptions& options_;
  HeadlessResult result_;
  // Declared before the session, which holds a pointer to it, so it is destroyed later.
  HeadlessFrameSink sink_{false};
  // Before the session, whose audio streams hand it buffers.
  std::unique_ptr<WavAudioSink> audio_;
  // Members are destroyed in reverse order, so the three clients declared below go before the
  // session they point into.
  std::unique_ptr<ModuleSession> session_;
  std::unique_ptr<ScriptObjectClient> object_;
  std::unique_ptr<BrowserInputTarget> input_target_;
  std::unique_ptr<InputQueue> input_;
  // The script line of each input event waiting in |input_|.
  std::map<uint64_t, int> input_lines_;
  int32_t instance_ = 0;
  // Built once, since every frame passes it to the call.
  const ScriptValue paint_name_ = ScriptValue::String("paint");
  std::vector<ScriptValue> arguments_;
};

}  // namespace

// The runner lives only for this statement. Its result is copied out before its destructor
// releases whatever Finish has left.
HeadlessResult RunHeadless(const PageScript& script,
                           const HeadlessOptions& options) {
  return Runner(script, options).Run();
}

}  // namespace vesk_host
