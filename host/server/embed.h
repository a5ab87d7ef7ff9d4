// One module embedded in a served page: its module process, the thread
// that runs every call to it, and the bridge between the page's messages
// and the module. The page's messages for the embed queue up and run in
// order on the embed's thread; frames go to the socket's frame stream; the
// module's requests on page objects go to the page as pageRequest messages
// and block the thread until the pageReply (or 10 s, or the socket's end).
// The module's audio goes to the page as binary audio records, and each
// line of its output the host shows (bounded and escaped as on the host's
// standard error) as an `output` message. When its executable changes on
// disk (vesk-host --watch), the embed restarts in place: the new module gets
// the same attributes and view, and the page a `restart` message with the
// new module's object.
//
// Flush completions are paced by the page: while the page has not taken
// in the latest frame the module presented, completions wait; otherwise
// they go out right after each call. What "taken in" means is the page's
// choice of ack: `receiving` (the frame's record head arrived; every
// earlier frame is on the canvas by then), `drawn` (on the canvas) or
// `presented` (the display has shown it: a page paced by its display
// sends it in the animation frame after the one that drew the frame).
// A page that asks for one frame ahead lets the flush complete once it has
// taken in the frame before the latest: the module then computes the next
// frame while the latest travels and is drawn. A display-paced page needs
// that frame of slack, or the module would wait a whole animation frame
// between shown frames.
//
// Input: the page's input and focus messages go straight to the embed's
// input queue (from the socket's thread, coalescing moves while the
// embed's thread is busy); the embed's thread delivers them to the module
// between its other work and answers each (a run of coalesced moves once)
// with whether the module handled it. A presented frame ends a frame of
// the queue's move coalescing. Refused input is answered at once, with at
// most one `error` a second saying why.
#ifndef HOST_SERVER_EMBED_H_
#define HOST_SERVER_EMBED_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/audio/audio_sink.h"
#include "host/objects/browser_objects.h"
#include "host/graphics/frame_pacer.h"
#include "host/graphics/frame_sink.h"
#include "host/module/module_output.h"
#include "host/server/frame_stream.h"
#include "host/protocol/json_var.h"
#include "host/browser/browser_input_target.h"
#include "host/browser/module_session.h"
#include "host/input/input_queue.h"
#include "host/server/page_message.h"
#include "host/protocol/page_objects.h"
#include "host/browser/script_object_client.h"
#include "host/url/url_resolution.h"

namespace vesk_host {

// Where an embed's messages to the page go; any thread may send.
class PageLink {
 public:
  virtual ~PageLink() = default;
  virtual void Send(std::string message) = 0;
  // A binary audio record; dropped rather than queued without end when the
  // page falls behind.
  virtual void SendAudio(std::string record) { (void)record; }
  // An `output` message of embed |embed| (OutputMessage); dropped, and
  // counted, rather than queued without end when the page falls behind.
  virtual void SendOutput(uint32_t embed, std::string message) {
    (void)embed;
    Send(std::move(message));
  }
};

// The page's `output` message for a line of the module's output as the
// host shows it (|text| already escaped): its stream, "stdout" or
// "stderr", or "host" for the host's own line about the output.
Json OutputMessage(uint32_t embed, OutputLineSource source,
                   const std::string& text);

// The most frames an embed's module may compute ahead of its page.
constexpr uint32_t kMaxFramesAhead = 1;

struct EmbedConfig {
  uint32_t id = 0;  // the page's embed id
  std::string module_name;
  std::string module_path;
  std::vector<std::pair<std::string, std::string>> attributes;
  // What the module may load: the web folder and allowed origins from the
  // server, the page's address from the page.
  UrlAccess url_access;
  int32_t width = 0;
  int32_t height = 0;
  // How many frames the module may compute ahead of the page's taking them
  // in: 0 or kMaxFramesAhead.
  uint32_t frames_ahead = 0;
  int io_timeout_ms = 30000;
  int call_timeout_ms = 120000;
  // Limits and syscall filter of the module.
  ModuleConfinement confinement;
  // How long a page has to answer a pageRequest.
  int page_reply_timeout_ms = 10000;
  // How long an orderly shutdown may take before the module is killed.
  int shutdown_grace_ms = 2000;
};

class Embed : public BrowserObjects, public FrameSink, public AudioSink {
 public:
  // Page messages that may wait in the queue, and their bytes (as the page
  // sent them); more are refused.
  static constexpr size_t kMaxQueuedMessages = 256;
  static constexpr size_t kMaxQueuedBytes = 4 << 20;
  // Input events posted and not answered yet (coalesced moves count one
  // each until their shared answer); more are refused.
  static constexpr size_t kMaxUnansweredInput =
      2 * InputQueue::kDefaultCapacity;
  // At most one input `error` message per this many milliseconds.
  static constexpr int kInputErrorIntervalMs = 1000;

  Embed(const EmbedConfig& config, std::shared_ptr<PageLink> link,
        std::shared_ptr<FrameStream> frames);
  // Stops and joins the thread (the module is shut down).
  ~Embed() override;
  Embed(const Embed&) = delete;
  Embed& operator=(const Embed&) = delete;

  // Starts the thread, which starts the module and answers `embedded` or
  // `embedFailed`.
  void Start();
  // Queues a page message (view, object, an ack, restart, close) that came
  // as |bytes| bytes. False when the queue is full or the embed is
  // stopping.
  bool Post(PageMessage message, size_t bytes);
  // A pageReply from the page; dropped unless it answers the request the
  // thread waits for.
  void DeliverPageReply(PageMessage message);
  // Any thread: an input or focus message, queued for the module or
  // answered as refused.
  void PostInput(const PageMessage& message);

  // Any thread: asks the thread to shut the module down and end.
  void RequestStop();
  // Any thread: the module's executable changed on disk. The embed's
  // thread ends the module (no `exit` for it unless it ended on its own)
  // and starts the new one in its place, answering `restart` (or `exit`
  // when it does not start). Several changes before the thread gets to it
  // restart it once.
  void RestartChangedModule();
  const std::string& module_path() const { return config_.module_path; }
  // Any thread: kills the module process at once (for a module that keeps
  // the thread in a call past the grace period).
  void KillModule();
  bool finished() const;
  // Waits for the thread to end.
  void Join();

  // BrowserObjects (embed thread).
  bool Knows(uint64_t object_id) override;
  ObjectAnswer Perform(const ObjectOperation& operation) override;
  // FrameSink (embed thread).
  void PresentFrame(int32_t instance, const Frame& frame) override;
  // AudioSink (the streams' clock threads): sent to the page as audio
  // records.
  void ReceiveAudio(int32_t stream, const AudioConfig& config,
                    const int16_t* samples, uint32_t frame_count) override;

 private:
  void Run();
  // Starts the module and answers `embedded` (`restart` when |replacing|
  // a module whose file changed); when it does not start, `embedFailed`
  // (`exit` when |replacing|).
  void StartModule(bool replacing = false);
  bool StartModuleOrSay(std::string* error, bool replacing);
  // Ends the module: orderly (DidDestroy, shutdown, killed after the grace
  // period) or, when it already ended or broke, just waits for it; then
  // tells the page how it ended (unless it is being |replaced| and was
  // still running).
  void EndModule(bool replaced = false);
  // Reports the end of a module that died or broke on its own.
  void CheckModule();
  void Handle(const PageMessage& message);
  void HandleOp(const PageMessage& message);
  void HandleObject(const PageMessage& message);
  void HandleView(const PageMessage& message);
  void HandleTaken(const PageMessage& message);
  // The module operation a page's object message asks for; false with
  // |error| set when its values are malformed.
  bool OperationFromPage(const PageMessage& message,
                         ObjectOperation* operation, std::string* error);
  // Whether the page has taken in enough of the presented frames for the
  // module's flushes to complete (embed thread).
  bool PageCaughtUp() const;
  void DeliverCompletionsUnlessAwaited();
  // Whether completions wait that may go out now (embed thread, under
  // mutex_ for session_).
  bool CompletionsDeliverable();
  // The module's input queue, made once its instance exists and dropped
  // with it (embed thread).
  void StartInput();
  void StopInput();
  // Delivers the waiting input and answers it (embed thread).
  void DeliverInput();
  // Answers the page's input |id| as refused, and says why unless an
  // input error went out less than kInputErrorIntervalMs ago.
  void RefuseInput(int64_t id, const std::string& why);
  void InputError(const std::string& why);
  void SendReplyFailure(int64_t seq, const std::string& text);
  void Send(const Json& message);

  const EmbedConfig config_;
  std::shared_ptr<PageLink> link_;
  std::shared_ptr<FrameStream> frames_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PageMessage> queue_;  // guarded by mutex_
  // The bytes of each queued message, and their sum.
  std::deque<size_t> queue_sizes_;  // guarded by mutex_
  size_t queued_bytes_ = 0;         // guarded by mutex_
  bool stop_ = false;       // guarded by mutex_
  bool finished_ = false;   // guarded by mutex_
  bool module_changed_ = false;  // guarded by mutex_
  // The pageRequest the thread waits for, and its answer.
  int64_t awaited_reply_ = 0;   // guarded by mutex_
  bool reply_arrived_ = false;  // guarded by mutex_
  PageMessage reply_;           // guarded by mutex_
  // The running module; shared so that KillModule can reach it.
  std::shared_ptr<ModuleSession> session_;  // guarded by mutex_
  // The module while it starts (owned by the start-up sequence), which
  // KillModule reaches too.
  ModuleSession* starting_session_ = nullptr;  // guarded by mutex_
  // Input was posted that the thread has not delivered yet.
  bool input_waiting_ = false;  // guarded by mutex_

  // The input queue and its target. Made and dropped by the embed's thread
  // under input_mutex_, which the thread needs not hold to use them;
  // other threads post under input_mutex_. Never held across a module
  // call.
  std::mutex input_mutex_;
  std::unique_ptr<BrowserInputTarget> input_target_;
  std::unique_ptr<InputQueue> input_;
  // The page's id of every queue id not answered yet.
  std::map<uint64_t, int64_t> input_ids_;  // guarded by input_mutex_
  // When the last input error went out, and how many were held back since.
  std::chrono::steady_clock::time_point last_input_error_;  // input_mutex_
  bool sent_input_error_ = false;                           // input_mutex_
  size_t held_input_errors_ = 0;                            // input_mutex_

  // Embed thread only.
  PageObjects objects_;
  // The latest view the page gave, which a restarted module gets too.
  int32_t view_width_;
  int32_t view_height_;
  int32_t instance_ = 0;
  // Frames presented and taken in, across restarts; the module's flushes.
  FramePacer pacer_;
  int64_t next_request_seq_ = 1;
  std::map<uint64_t, std::unique_ptr<ScriptObjectClient>> clients_;
  std::thread thread_;
};

}  // namespace vesk_host

#endif  // HOST_SERVER_EMBED_H_
