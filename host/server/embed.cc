// An embed's thread: module start and end, the page's messages, the
// module's page-object requests, its frames and its audio.
#include "host/server/embed.h"

#include <unistd.h>

#include <iterator>

#include "host/browser/embedding.h"
#include "host/protocol/audio_record.h"
#include "host/server/object_bridge.h"

namespace vesk_host {

namespace {

// How often an idle embed looks whether its module is still alive.
constexpr auto kIdleCheck = std::chrono::milliseconds(200);
// Cached script-object clients (one per module object the page calls).
constexpr size_t kMaxCachedClients = 64;

}  // namespace

Embed::Embed(const EmbedConfig& config, std::shared_ptr<PageLink> link,
             std::shared_ptr<FrameStream> frames)
    : config_(config),
      link_(std::move(link)),
      frames_(std::move(frames)),
      objects_(static_cast<int64_t>(getpid())),
      view_width_(config.width),
      view_height_(config.height) {}

// The stop request has to come first, since Run leaves its loop on stop_ alone and Join would
// otherwise wait forever.
Embed::~Embed() {
  RequestStop();
  Join();
}

void Embed::Start() { thread_ = std::thread(&Embed::Run, this); }

// Limits both the number of queued messages and their summed |bytes|, so neither a few large
// messages nor many small ones can grow the queue without end. False means the message was not
// taken.
bool Embed::Post(PageMessage message, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_ || queue_.size() >= kMaxQueuedMessages ||
      queued_bytes_ + bytes > kMaxQueuedBytes) {
    return false;
  }
  queue_.push_back(std::move(message));
  // Kept in step with queue_, so Run can subtract the size of the message it removes.
  queue_sizes_.push_back(bytes);
  queued_bytes_ += bytes;
  wake_.notify_all();
  return true;
}

// Replies skip the queue because the thread that would read it is blocked inside Perform, waiting
// for this one. A reply that is late, repeated or for another seq is dropped; awaited_reply_ is 0
// while no request waits.
void Embed::DeliverPageReply(PageMessage message) {
  if (!message.has_seq) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (awaited_reply_ == 0 || message.seq != awaited_reply_ || reply_arrived_) {
    return;
  }
  reply_ = std::move(message);
  reply_arrived_ = true;
  wake_.notify_all();
}

void Embed::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  wake_.notify_all();
}

// Just sets a flag; Run replaces the module on its own thread. Several changes before Run looks
// lead to one restart.
void Embed::RestartChangedModule() {
  std::lock_guard<std::mutex> lock(mutex_);
  module_changed_ = true;
  wake_.notify_all();
}

void Embed::KillModule() {
  std::shared_ptr<ModuleSession> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copied pointer keeps the session alive after the lock is released, even if Run drops it
    // meanwhile.
    session = session_;
    // A starting module lives as long as the start-up sequence keeps it,
    // which ends it only after taking it from here.
    if (!session && starting_session_) starting_session_->process().Kill();
  }
  if (session) session->process().Kill();
}

bool Embed::finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

void Embed::Join() {
  if (thread_.joinable()) thread_.join();
}

void Embed::Send(const Json& message) { link_->Send(DumpMessage(message)); }

Json OutputMessage(uint32_t embed, OutputLineSource source,
                   const std::string& text) {
  const char* stream = source == OutputLineSource::kStdout   ? "stdout"
                       : source == OutputLineSource::kStderr ? "stderr"
                                                             : "host";
  return Json{{"op", "output"}, {"embed", embed}, {"stream", stream},
              {"text", text}};
}

// A pass waits for work or 200 ms, then delivers input, handles at most one message, replaces a
// changed module and delivers completions. Taking one message a pass gives input and completions a
// turn between messages.
void Embed::Run() {
  StartModule();
  for (;;) {
    PageMessage message;
    bool have_message = false;
    bool module_changed = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Completions the module's callbacks queued (the next piece of a
      // load) go out at once rather than at the next idle check.
      wake_.wait_for(lock, kIdleCheck, [this] {
        return stop_ || !queue_.empty() || input_waiting_ ||
               module_changed_ ||
               CompletionsDeliverable();
      });
      if (stop_) break;
      // Reads and clears the flag in one step under the lock, so a change reported later sets it
      // again for the next pass.
      std::swap(module_changed, module_changed_);
      if (!queue_.empty()) {
        message = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= queue_sizes_.front();
        queue_sizes_.pop_front();
        have_message = true;
      }
    }
    // Input posted before the message (the page sent it first) reaches
    // the module first; input posted alone wakes the thread for this.
    DeliverInput();
    if (have_message) Handle(message);
    if (module_changed) {
      EndModule(/*replaced=*/true);
      StartModule(/*replacing=*/true);
    }
    // Checked on both sides of the delivery, because the message above and the completions below
    // can both run module code that ends or breaks the session.
    CheckModule();
    DeliverCompletionsUnlessAwaited();
    CheckModule();
  }
  // finished_ is set last, so once finished() returns true the module has ended and its frames are
  // forgotten.
  EndModule();
  frames_->Forget(config_.id);
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
}

// StartModuleOrSay can fail with a session already in session_, for instance when the module gives
// no script object. That session is ended here before the failure is reported.
void Embed::StartModule(bool replacing) {
  std::string error;
  if (StartModuleOrSay(&error, replacing)) return;
  std::shared_ptr<ModuleSession> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session.swap(session_);
  }
  if (session) {
    clients_.clear();
    if (session->browser().broken()) {
      session->process().Kill();
      session->process().WaitForExit(-1);
    } else {
      session->Shutdown(config_.shutdown_grace_ms);
    }
    error += " (module " + session->process().DescribeExit() + ")";
  }
  if (replacing) {
    Send(Json{{"op", "exit"},
              {"embed", config_.id},
              {"status", nullptr},
              {"signal", nullptr},
              {"message", "its file changed; " + error}});
    return;
  }
  Send(Json{{"op", "embedFailed"}, {"embed", config_.id}, {"message", error}});
}

bool Embed::StartModuleOrSay(std::string* error, bool replacing) {
  EmbeddingOptions options;
  SessionOptions& session = options.session;
  session.launch.module_path = config_.module_path;
  session.launch.confinement = config_.confinement;
  // Each line the host shows of the module's output reaches the page too
  // (from the module's watcher thread; the link posts it).
  session.launch.output_listener = [link = link_, id = config_.id](
                                       OutputLineSource source,
                                       const std::string& text) {
    // Uses copies of the link and the id instead of |this|, so the watcher thread touches none of
    // the embed's state.
    link->SendOutput(id, DumpMessage(OutputMessage(id, source, text)));
  };
  session.browser.frame_sink = this;
  session.browser.audio_sink = this;
  session.browser.browser_objects = this;
  // Turned off because this thread chooses the moment itself: DeliverCompletionsUnlessAwaited
  // holds completions back while the page is behind on frames.
  session.browser.deliver_completions_after_calls = false;
  session.browser.url_access = config_.url_access;
  session.browser.frame_pacer = &pacer_;
  session.io_timeout_ms = config_.io_timeout_ms;
  session.call_timeout_ms = config_.call_timeout_ms;
  options.attributes = config_.attributes;
  // The latest size, not the one in config_: HandleView may have changed it since the embed was
  // made, even while no module ran.
  options.view = Rect{0, 0, view_width_, view_height_};
  options.shutdown_timeout_ms = config_.shutdown_grace_ms;
  options.on_session = [this](ModuleSession* started) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Lets KillModule reach a module that hangs during its start; null takes it away again.
      starting_session_ = started;
    }
    if (!started) return;
    // Frames of an earlier module of this embed need no answer any more.
    pacer_.NewModule();
    clients_.clear();
    // Refs are matched against self_pid(), not the pid() that is sent to the page. The reset
    // happens during start-up, before the module's object is converted below.
    objects_.Reset(static_cast<int64_t>(started->process().self_pid()));
  };
  Embedding embedding;
  if (!StartEmbedding(options, &embedding, error)) {
    *error = "module " + config_.module_name + " did not start: " + *error;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    starting_session_ = nullptr;
    session_ = std::move(embedding.session);
  }
  instance_ = embedding.instance;
  BrowserHost& browser = session_->browser();
  ObjectRef object{0, 0};
  // From here on a failure leaves session_ set, and StartModule ends it.
  if (browser.GetInstanceObject(instance_, &object) != vesk::SRPC_OK) {
    *error = "the module gave no script object";
    return false;
  }
  Json object_json;
  std::string why;
  // The conversion also admits the object, so the page's first operation on it passes the check in
  // HandleObject.
  if (!ValueToPage(ScriptValue::Object(object), &objects_, &object_json,
                   &why)) {
    *error = "the module's script object is unusable: " + why;
    return false;
  }
  // Input opens before the page hears of the module, so events sent in answer to that message find
  // a queue.
  StartInput();
  Send(Json{{"op", replacing ? "restart" : "embedded"},
            {"embed", config_.id},
            {"object", object_json},
            {"pid", session_->process().pid()}});
  return true;
}

// Input and clients hold pointers into the session, so both go before it. Without a session the
// rest is skipped, so a second call sends no second exit.
void Embed::EndModule(bool replaced) {
  StopInput();
  std::shared_ptr<ModuleSession> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session.swap(session_);
  }
  if (!session) return;
  clients_.clear();
  ModuleProcess& process = session->process();
  // A module that ended or broke on its own is news even when it is
  // being replaced.
  const bool ended_itself =
      process.exit().exited || session->browser().broken();
  if (ended_itself) {
    process.Kill();
    process.WaitForExit(-1);
  } else {
    session->Shutdown(config_.shutdown_grace_ms);
  }
  pacer_.NewModule();
  // A healthy module that was replaced ends without an exit message; the page gets a restart
  // instead, or an exit if the new module fails to start.
  if (replaced && !ended_itself) return;
  ModuleExit exit = process.exit();
  Json status = nullptr, signal = nullptr;
  // One of the two stays null: a module ended by signal 9 gives a null status and signal 9.
  if (exit.by_signal) {
    signal = exit.status;
  } else {
    status = exit.status;
  }
  Send(Json{{"op", "exit"},
            {"embed", config_.id},
            {"status", status},
            {"signal", signal},
            {"message", "module " + process.DescribeExit()}});
}

// EndModule empties session_, so an end is reported once however often this runs.
void Embed::CheckModule() {
  if (session_ &&
      (session_->process().exit().exited || session_->browser().broken())) {
    EndModule();
  }
}

bool Embed::PageCaughtUp() const {
  return pacer_.PageCaughtUp(config_.frames_ahead);
}

// Runs as part of the wait condition in Run with mutex_ held, so it must not lock mutex_. It has
// to ask PageCaughtUp as the delivery does: otherwise completions held back for the page would end
// each wait at once and Run would spin.
bool Embed::CompletionsDeliverable() {
  return session_ && PageCaughtUp() && !session_->browser().broken() &&
         session_->browser().state().pending_completions() > 0;
}

void Embed::DeliverCompletionsUnlessAwaited() {
  if (!session_ || !PageCaughtUp()) return;
  BrowserHost& browser = session_->browser();
  // Loads of allowed origins that ended since the last look.
  browser.state().PollUrlFetches();
  if (!browser.broken() && browser.state().pending_completions() > 0) {
    browser.DeliverCompletions();
  }
}

void Embed::Handle(const PageMessage& message) {
  try {
    HandleOp(message);
  } catch (const std::exception& error) {
    // Every field is checked before use; this is the last line of defence
    // against a message shape no check foresaw.
    Send(Json{{"op", "error"},
              {"message", std::string("a message the host cannot read: ") +
                              error.what()}});
  }
}

void Embed::HandleOp(const PageMessage& message) {
  switch (message.op) {
    case PageOp::kObject:
      HandleObject(message);
      break;
    case PageOp::kView:
      HandleView(message);
      break;
    case PageOp::kReceiving:
    case PageOp::kDrawn:
    case PageOp::kPresented:
      HandleTaken(message);
      break;
    case PageOp::kRestart:
      EndModule();
      StartModule();
      break;
    // Ends the module but not the thread, so a later restart message can still start one.
    case PageOp::kClose:
      EndModule();
      break;
    case PageOp::kEmbed:
    case PageOp::kPageReply:
    case PageOp::kInput:  // posted to the input queue, never here
    case PageOp::kFocus:
    case PageOp::kUnknown:
      break;
  }
}

void Embed::StartInput() {
  std::lock_guard<std::mutex> lock(input_mutex_);
  input_.reset();
  // The queue gets a raw pointer to the target, so the old queue is dropped before its target is
  // replaced.
  input_target_.reset(new BrowserInputTarget(&session_->browser()));
  input_.reset(new InputQueue(input_target_.get(), instance_));
  input_ids_.clear();
}

void Embed::StopInput() {
  // Events not delivered go with the module: the page hears of its end.
  std::lock_guard<std::mutex> lock(input_mutex_);
  input_.reset();
  input_target_.reset();
  input_ids_.clear();
}

// Queues the event and wakes Run, which delivers it. An event without an id cannot be answered, so
// it yields an error alone; a refused one with an id gets an answer as well.
void Embed::PostInput(const PageMessage& message) {
  if (!message.has_input_id) {
    InputError(message.fault);
    return;
  }
  if (!message.fault.empty()) {
    RefuseInput(message.input_id, message.fault);
    return;
  }
  std::string error;
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(input_mutex_);
    if (!input_) {
      error = "input: the module is not running";
    } else if (input_ids_.size() >= kMaxUnansweredInput) {
      error = "input: " + std::to_string(kMaxUnansweredInput) +
              " events wait for their answers";
    } else {
      id = message.op == PageOp::kFocus
               ? input_->PostFocus(message.focused, &error)
               : input_->Post(message.input_event, &error);
      // Recorded under the same lock as the posting, so DeliverInput cannot look the id up before
      // it is there.
      if (id != 0) input_ids_[id] = message.input_id;
    }
  }
  if (id == 0) {
    RefuseInput(message.input_id, error);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  input_waiting_ = true;
  wake_.notify_all();
}

void Embed::DeliverInput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before delivering, so an event posted during the delivery sets it again and gets its
    // own pass.
    input_waiting_ = false;
  }
  if (!input_ || !session_ || session_->browser().broken()) return;
  // No lock is held while the module handles the events.
  const std::vector<InputOutcome> outcomes = input_->Deliver();
  if (outcomes.empty()) return;
  std::vector<Json> answers;
  {
    std::lock_guard<std::mutex> lock(input_mutex_);
    for (const InputOutcome& outcome : outcomes) {
      // An outcome can cover a run of events. If page ids 40 to 42 were queued as 7 to 9 and end
      // in one outcome, the answer has id 42 and firstId 40, and all three entries are erased.
      auto first = input_ids_.find(outcome.first_id);
      auto last = input_ids_.find(outcome.id);
      if (first == input_ids_.end() || last == input_ids_.end()) continue;
      Json answer{{"op", "input"},
                  {"embed", config_.id},
                  {"id", last->second},
                  {"handled", outcome.status ==
                                      InputOutcome::Status::kDelivered &&
                                  outcome.handled}};
      if (first->second != last->second) answer["firstId"] = first->second;
      if (outcome.status == InputOutcome::Status::kDropped) {
        answer["dropped"] = true;
      }
      // The queue ids of one outcome are consecutive.
      input_ids_.erase(first, std::next(last));
      answers.push_back(std::move(answer));
    }
  }
  for (const Json& answer : answers) Send(answer);
}

// The refused event gets its answer at once, while the error text goes through InputError and may
// be held back.
void Embed::RefuseInput(int64_t id, const std::string& why) {
  Send(Json{{"op", "input"},
            {"embed", config_.id},
            {"id", id},
            {"handled", false},
            {"refused", true}});
  InputError(why);
}

void Embed::InputError(const std::string& why) {
  size_t held = 0;
  {
    std::lock_guard<std::mutex> lock(input_mutex_);
    const auto now = std::chrono::steady_clock::now();
    // The first error goes out at once. Those that follow within kInputErrorIntervalMs are counted
    // and their texts dropped; the next one sent carries the count, so five held errors add "5
    // more input errors since the last one".
    if (sent_input_error_ &&
        now - last_input_error_ <
            std::chrono::milliseconds(kInputErrorIntervalMs)) {
      ++held_input_errors_;
      return;
    }
    sent_input_error_ = true;
    last_input_error_ = now;
    held = held_input_errors_;
    held_input_errors_ = 0;
  }
  std::string text = why;
  if (held > 0) {
    text += " (" + std::to_string(held) +
            " more input errors since the last one)";
  }
  Send(Json{{"op", "error"}, {"embed", config_.id}, {"message", text}});
}

void Embed::SendReplyFailure(int64_t seq, const std::string& text) {
  Send(Json{
      {"op", "reply"}, {"embed", config_.id}, {"seq", seq}, {"failure", text}});
}

// Decodes name, value and arguments in that order and stops at the first failure, whose text stays
// in |error|. Page objects admitted before the failure stay known.
bool Embed::OperationFromPage(const PageMessage& message,
                              ObjectOperation* operation, std::string* error) {
  operation->action = message.action;
  operation->object_id = message.object;
  return (!message.has_name ||
          ValueFromPage(message.name, &objects_, &operation->name, error)) &&
         (!message.has_value ||
          ValueFromPage(message.value, &objects_, &operation->value, error)) &&
         ValuesFromPage(message.args, &objects_, &operation->arguments, error);
}

void Embed::HandleObject(const PageMessage& message) {
  if (!message.has_seq) {
    Send(Json{{"op", "error"}, {"message", message.fault}});
    return;
  }
  const int64_t seq = message.seq;
  if (!session_) {
    SendReplyFailure(seq, "the module is not running");
    return;
  }
  // Ids the page kept from an earlier module fail here unless the present one has handed them out
  // too, because Reset emptied the table.
  if (!message.has_object || !objects_.KnowsModuleObject(message.object)) {
    SendReplyFailure(seq, "no such object of the module");
    return;
  }
  if (!message.fault.empty()) {
    SendReplyFailure(seq, message.fault);
    return;
  }
  ObjectOperation operation;
  std::string error;
  if (!OperationFromPage(message, &operation, &error)) {
    SendReplyFailure(seq, "bad request: " + error);
    return;
  }
  const uint64_t id = message.object;
  auto cached = clients_.find(id);
  if (cached == clients_.end()) {
    if (clients_.size() >= kMaxCachedClients) clients_.clear();
    ObjectRef ref{id, objects_.module_pid()};
    cached =
        clients_
            .emplace(id, std::unique_ptr<ScriptObjectClient>(
                             new ScriptObjectClient(&session_->browser(), ref)))
            .first;
  }
  const ObjectBridgeAction& action = BridgeAction(operation.action);
  std::vector<ScriptValue> names;
  // The module may use page objects during this call, which runs Perform on this thread. Perform
  // handles no queued messages, so |cached| stays valid.
  ScriptResult result = action.run(*cached->second, operation, &names);
  Json reply{{"op", "reply"}, {"embed", config_.id}, {"seq", seq}};
  if (!result.ok()) {
    reply["failure"] = result.error;
  } else if (result.threw()) {
    reply["exception"] = ExceptionText(result.exception);
  } else if (action.answers_names) {
    Json values;
    if (ValuesToPage(names, &objects_, &values, &error)) {
      reply["values"] = std::move(values);
    } else {
      reply["failure"] = error;
    }
  } else {
    Json answer;
    if (ValueToPage(result.value, &objects_, &answer, &error)) {
      reply["value"] = std::move(answer);
    } else {
      reply["failure"] = error;
    }
  }
  Send(reply);
}

void Embed::HandleView(const PageMessage& message) {
  if (!message.fault.empty()) {
    Send(Json{{"op", "error"}, {"message", message.fault}});
    return;
  }
  view_width_ = message.width;
  view_height_ = message.height;
  if (!session_) return;
  Rect view{0, 0, view_width_, view_height_};
  session_->browser().DidChangeView(instance_, view, view);
}

void Embed::HandleTaken(const PageMessage& message) {
  if (!message.fault.empty()) {
    Send(Json{{"op", "error"}, {"message", message.fault}});
    return;
  }
  // Acks only move forward: an older one (the `drawn` or `presented` of a
  // frame whose `receiving` came earlier) changes nothing, and none counts
  // for a frame not presented yet.
  pacer_.FrameTaken(static_cast<uint32_t>(message.seq));
}

bool Embed::Knows(uint64_t object_id) {
  return objects_.KnowsPageObject(object_id);
}

// Sends the module's operation to the page and blocks this thread until the reply, the timeout or
// a stop. |answered| is set when the page replied or no reply is needed; otherwise |error| says
// why.
ObjectAnswer Embed::Perform(const ObjectOperation& operation) {
  ObjectAnswer answer;
  int64_t seq = next_request_seq_++;
  Json request{{"op", "pageRequest"},
               {"embed", config_.id},
               {"seq", seq},
               {"object", operation.object_id},
               {"action", ObjectActionName(operation.action)}};
  std::string error;
  if (!EncodeOperationValues(operation, &objects_, &request, &error)) {
    answer.error = error;
    return answer;
  }
  if (operation.action == ObjectAction::kDeallocate) {
    // Nothing to wait for: the page lets go of the object.
    if (operation.object_id != PageObjects::kWindowId) {
      objects_.ForgetPageObject(operation.object_id);
    }
    Send(request);
    answer.answered = true;
    return answer;
  }
  PageMessage reply;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) {
      answer.error = "the page is gone";
      return answer;
    }
    // Set before sending, since the reply can arrive before the wait below begins and
    // DeliverPageReply drops what is not awaited.
    awaited_reply_ = seq;
    reply_arrived_ = false;
  }
  Send(request);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock,
                   std::chrono::milliseconds(config_.page_reply_timeout_ms),
                   [this] { return reply_arrived_ || stop_; });
    bool arrived = reply_arrived_;
    // From here a late reply is ignored instead of being taken for the next request's.
    awaited_reply_ = 0;
    reply_arrived_ = false;
    if (!arrived) {
      answer.error = stop_ ? "the page is gone" : "the page did not answer";
      return answer;
    }
    reply = std::move(reply_);
  }
  if (reply.has_exception) {
    answer.exception = ScriptValue::String(reply.exception);
    answer.answered = true;
    return answer;
  }
  const ObjectBridgeAction& action = BridgeAction(operation.action);
  bool decoded;
  if (action.answers_names) {
    decoded = ValuesFromPage(reply.values, &objects_, &answer.names, &error);
  } else {
    decoded = !reply.has_value ||
              ValueFromPage(reply.value, &objects_, &answer.value, &error);
  }
  if (!decoded) {
    answer.error = "the page's answer is malformed: " + error;
    return answer;
  }
  // Nothing but a boolean true counts as true: the number 1 or a string becomes false.
  if (action.answers_bool) {
    answer.value =
        ScriptValue::Bool(answer.value.type == ScriptValue::Type::kBool &&
                          answer.value.bool_value);
  }
  answer.answered = true;
  return answer;
}

void Embed::ReceiveAudio(int32_t stream, const AudioConfig& config,
                         const int16_t* samples, uint32_t frame_count) {
  link_->SendAudio(
      MakeAudioRecord(config_.id, stream, config, samples, frame_count));
}

void Embed::PresentFrame(int32_t instance, const Frame& frame) {
  (void)instance;
  if (input_) input_->EndFrame();
  // FramePresented numbers the frame; the page's acks bring a number back as seq in HandleTaken,
  // which lets PageCaughtUp release held completions.
  frames_->Offer(config_.id, pacer_.FramePresented(), frame);
}

}  // namespace vesk_host
