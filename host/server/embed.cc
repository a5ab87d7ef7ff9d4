// An embed's thread: module start and end, the page's messages, the
// module's page-object requests, its frames and its audio.
#include "host/server/embed.h"

#include <unistd.h>

#include "host/server/audio_record.h"

namespace vesk_host {

namespace {

// How often an idle embed looks whether its module is still alive.
constexpr auto kIdleCheck = std::chrono::milliseconds(200);
// Cached script-object clients (one per module object the page calls).
constexpr size_t kMaxCachedClients = 64;

const Json& Field(const Json& message, const char* name) {
  static const Json kNull;
  auto found = message.find(name);
  return found == message.end() ? kNull : *found;
}

bool IntegerField(const Json& message, const char* name, int64_t low,
                  int64_t high, int64_t* value) {
  const Json& field = Field(message, name);
  if (!field.is_number_integer()) return false;
  int64_t number = field.get<int64_t>();
  if (field.is_number_unsigned() &&
      field.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    return false;
  }
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

}  // namespace

Embed::Embed(const EmbedConfig& config, std::shared_ptr<PageLink> link,
             std::shared_ptr<FrameStream> frames)
    : config_(config),
      link_(std::move(link)),
      frames_(std::move(frames)),
      objects_(static_cast<int64_t>(getpid())),
      view_width_(config.width),
      view_height_(config.height) {}

Embed::~Embed() {
  RequestStop();
  Join();
}

void Embed::Start() { thread_ = std::thread(&Embed::Run, this); }

bool Embed::Post(Json message, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_ || queue_.size() >= kMaxQueuedMessages ||
      queued_bytes_ + bytes > kMaxQueuedBytes) {
    return false;
  }
  queue_.push_back(std::move(message));
  queue_sizes_.push_back(bytes);
  queued_bytes_ += bytes;
  wake_.notify_all();
  return true;
}

void Embed::DeliverPageReply(const Json& message) {
  int64_t seq = 0;
  if (!IntegerField(message, "seq", 1, INT64_MAX, &seq)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (awaited_reply_ == 0 || seq != awaited_reply_ || reply_arrived_) return;
  reply_ = message;
  reply_arrived_ = true;
  wake_.notify_all();
}

void Embed::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  wake_.notify_all();
}

void Embed::KillModule() {
  std::shared_ptr<ModuleSession> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = session_;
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

void Embed::Run() {
  StartModule();
  for (;;) {
    Json message;
    bool have_message = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Completions the module's callbacks queued (the next piece of a
      // load) go out at once rather than at the next idle check.
      wake_.wait_for(lock, kIdleCheck, [this] {
        return stop_ || !queue_.empty() || CompletionsDeliverable();
      });
      if (stop_) break;
      if (!queue_.empty()) {
        message = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= queue_sizes_.front();
        queue_sizes_.pop_front();
        have_message = true;
      }
    }
    if (have_message) Handle(message);
    CheckModule();
    DeliverCompletionsUnlessAwaited();
    CheckModule();
  }
  EndModule();
  frames_->Forget(config_.id);
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
}

void Embed::StartModule() {
  std::string error;
  if (StartModuleOrSay(&error)) return;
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
  Send(Json{{"op", "embedFailed"}, {"embed", config_.id}, {"message", error}});
}

bool Embed::StartModuleOrSay(std::string* error) {
  SessionOptions options;
  options.launch.module_path = config_.module_path;
  options.launch.confinement = config_.confinement;
  options.browser.frame_sink = this;
  options.browser.audio_sink = this;
  options.browser.browser_objects = this;
  options.browser.deliver_completions_after_calls = false;
  options.browser.url_access = config_.url_access;
  options.browser.frame_pacer = &pacer_;
  options.io_timeout_ms = config_.io_timeout_ms;
  options.call_timeout_ms = config_.call_timeout_ms;
  std::unique_ptr<ModuleSession> started = ModuleSession::Start(options, error);
  if (!started) {
    *error = "module " + config_.module_name + " did not start: " + *error;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = std::move(started);
  }
  // Frames of an earlier module of this embed need no answer any more.
  pacer_.NewModule();
  clients_.clear();
  objects_.Reset(static_cast<int64_t>(session_->process().self_pid()));
  BrowserHost& browser = session_->browser();
  int32_t module_pid = 0, init_result = 0;
  if (browser.InitializeModule(UpcallMode::kServed, &module_pid,
                               &init_result) != vesk::SRPC_OK ||
      init_result != 0) {
    *error = "module initialisation failed (module result " +
             std::to_string(init_result) + ")";
    return false;
  }
  instance_ = browser.state().CreateInstanceId();
  bool created = false;
  if (browser.DidCreate(instance_, config_.attributes, &created) !=
          vesk::SRPC_OK ||
      !created) {
    *error = "the module did not create its instance";
    return false;
  }
  Rect view{0, 0, view_width_, view_height_};
  if (browser.DidChangeView(instance_, view, view) != vesk::SRPC_OK) {
    *error = "the module failed the view change";
    return false;
  }
  ObjectRef object{0, 0};
  if (browser.GetInstanceObject(instance_, &object) != vesk::SRPC_OK) {
    *error = "the module gave no script object";
    return false;
  }
  Json object_json;
  std::string why;
  if (!ValueToPage(ScriptValue::Object(object), &objects_, &object_json,
                   &why)) {
    *error = "the module's script object is unusable: " + why;
    return false;
  }
  Send(Json{{"op", "embedded"},
            {"embed", config_.id},
            {"object", object_json},
            {"pid", session_->process().pid()}});
  return true;
}

void Embed::EndModule() {
  std::shared_ptr<ModuleSession> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session.swap(session_);
  }
  if (!session) return;
  clients_.clear();
  ModuleProcess& process = session->process();
  if (process.exit().exited || session->browser().broken()) {
    process.Kill();
    process.WaitForExit(-1);
  } else {
    session->Shutdown(config_.shutdown_grace_ms);
  }
  pacer_.NewModule();
  ModuleExit exit = process.exit();
  Json status = nullptr, signal = nullptr;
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

void Embed::CheckModule() {
  if (session_ &&
      (session_->process().exit().exited || session_->browser().broken())) {
    EndModule();
  }
}

bool Embed::PageCaughtUp() const {
  return pacer_.PageCaughtUp(config_.frames_ahead);
}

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

void Embed::Handle(const Json& message) {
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

void Embed::HandleOp(const Json& message) {
  const std::string op = Field(message, "op").get<std::string>();
  if (op == "object") {
    HandleObject(message);
  } else if (op == "view") {
    HandleView(message);
  } else if (op == "receiving" || op == "drawn" || op == "presented") {
    HandleTaken(message);
  } else if (op == "restart") {
    EndModule();
    StartModule();
  } else if (op == "close") {
    EndModule();
  }
}

void Embed::SendReplyFailure(const Json& seq, const std::string& text) {
  Send(Json{
      {"op", "reply"}, {"embed", config_.id}, {"seq", seq}, {"failure", text}});
}

void Embed::HandleObject(const Json& message) {
  const Json& seq = Field(message, "seq");
  if (!seq.is_number_integer()) {
    Send(Json{{"op", "error"},
              {"message", "an object message needs an integer seq"}});
    return;
  }
  if (!session_) {
    SendReplyFailure(seq, "the module is not running");
    return;
  }
  uint64_t id = 0;
  if (!ParseObjectId(Field(message, "object"), &id) ||
      !objects_.KnowsModuleObject(id)) {
    SendReplyFailure(seq, "no such object of the module");
    return;
  }
  ObjectAction action;
  const Json& action_json = Field(message, "action");
  if (!action_json.is_string() ||
      !ObjectActionFromName(action_json.get<std::string>(), &action) ||
      action == ObjectAction::kDeallocate) {
    SendReplyFailure(seq, "unknown action");
    return;
  }
  ScriptValue name, value;
  std::vector<ScriptValue> arguments;
  std::string error;
  if ((message.contains("name") &&
       !ValueFromPage(message["name"], &objects_, &name, &error)) ||
      (message.contains("value") &&
       !ValueFromPage(message["value"], &objects_, &value, &error)) ||
      !ValuesFromPage(Field(message, "args"), &objects_, &arguments, &error)) {
    SendReplyFailure(seq, "bad request: " + error);
    return;
  }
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
  ScriptObjectClient& client = *cached->second;
  ScriptResult result;
  std::vector<ScriptValue> names;
  switch (action) {
    case ObjectAction::kHasProperty:
      result = client.HasProperty(name);
      break;
    case ObjectAction::kHasMethod:
      result = client.HasMethod(name);
      break;
    case ObjectAction::kGetProperty:
      result = client.GetProperty(name);
      break;
    case ObjectAction::kGetAllPropertyNames:
      result = client.GetAllPropertyNames(&names);
      break;
    case ObjectAction::kSetProperty:
      result = client.SetProperty(name, value);
      break;
    case ObjectAction::kRemoveProperty:
      result = client.RemoveProperty(name);
      break;
    case ObjectAction::kCall:
      result = client.Call(name, arguments);
      break;
    case ObjectAction::kConstruct:
      result = client.Construct(arguments);
      break;
    case ObjectAction::kDeallocate:
      break;
  }
  Json reply{{"op", "reply"}, {"embed", config_.id}, {"seq", seq}};
  if (!result.ok()) {
    reply["failure"] = result.error;
  } else if (result.threw()) {
    reply["exception"] = ExceptionText(result.exception);
  } else if (action == ObjectAction::kGetAllPropertyNames) {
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

void Embed::HandleView(const Json& message) {
  int64_t width = 0, height = 0;
  if (!IntegerField(message, "width", 0, 16384, &width) ||
      !IntegerField(message, "height", 0, 16384, &height)) {
    Send(Json{{"op", "error"},
              {"message", "a view needs width and height in 0..16384"}});
    return;
  }
  view_width_ = static_cast<int32_t>(width);
  view_height_ = static_cast<int32_t>(height);
  if (!session_) return;
  Rect view{0, 0, view_width_, view_height_};
  session_->browser().DidChangeView(instance_, view, view);
}

void Embed::HandleTaken(const Json& message) {
  int64_t seq = 0;
  if (!IntegerField(message, "seq", 1, UINT32_MAX, &seq)) {
    Send(Json{{"op", "error"},
              {"message", Field(message, "op").get<std::string>() +
                              " needs a frame seq"}});
    return;
  }
  // Acks only move forward: an older one (the `drawn` or `presented` of a
  // frame whose `receiving` came earlier) changes nothing, and none counts
  // for a frame not presented yet.
  pacer_.FrameTaken(static_cast<uint32_t>(seq));
}

bool Embed::Knows(uint64_t object_id) {
  return objects_.KnowsPageObject(object_id);
}

ObjectAnswer Embed::Perform(const ObjectOperation& operation) {
  ObjectAnswer answer;
  int64_t seq = next_request_seq_++;
  Json request{{"op", "pageRequest"},
               {"embed", config_.id},
               {"seq", seq},
               {"object", operation.object_id},
               {"action", ObjectActionName(operation.action)}};
  std::string error;
  bool encoded = true;
  Json item;
  switch (operation.action) {
    case ObjectAction::kHasProperty:
    case ObjectAction::kHasMethod:
    case ObjectAction::kGetProperty:
    case ObjectAction::kRemoveProperty:
      encoded = ValueToPage(operation.name, &objects_, &item, &error);
      request["name"] = std::move(item);
      break;
    case ObjectAction::kSetProperty:
      encoded = ValueToPage(operation.name, &objects_, &item, &error);
      request["name"] = std::move(item);
      encoded =
          encoded && ValueToPage(operation.value, &objects_, &item, &error);
      request["value"] = std::move(item);
      break;
    case ObjectAction::kCall:
      encoded = ValueToPage(operation.name, &objects_, &item, &error);
      request["name"] = std::move(item);
      encoded = encoded &&
                ValuesToPage(operation.arguments, &objects_, &item, &error);
      request["args"] = std::move(item);
      break;
    case ObjectAction::kConstruct:
      encoded = ValuesToPage(operation.arguments, &objects_, &item, &error);
      request["args"] = std::move(item);
      break;
    case ObjectAction::kGetAllPropertyNames:
    case ObjectAction::kDeallocate:
      break;
  }
  if (!encoded) {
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
  Json reply;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_) {
      answer.error = "the page is gone";
      return answer;
    }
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
    awaited_reply_ = 0;
    reply_arrived_ = false;
    if (!arrived) {
      answer.error = stop_ ? "the page is gone" : "the page did not answer";
      return answer;
    }
    reply.swap(reply_);
  }
  if (reply.contains("exception")) {
    const Json& exception = reply["exception"];
    answer.exception =
        ScriptValue::String(exception.is_string() ? exception.get<std::string>()
                                                  : DumpMessage(exception));
    answer.answered = true;
    return answer;
  }
  bool decoded;
  if (operation.action == ObjectAction::kGetAllPropertyNames) {
    decoded = ValuesFromPage(Field(reply, "values"), &objects_, &answer.names,
                             &error);
  } else {
    decoded = !reply.contains("value") ||
              ValueFromPage(reply["value"], &objects_, &answer.value, &error);
  }
  if (!decoded) {
    answer.error = "the page's answer is malformed: " + error;
    return answer;
  }
  if (operation.action == ObjectAction::kHasProperty ||
      operation.action == ObjectAction::kHasMethod) {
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
  frames_->Offer(config_.id, pacer_.FramePresented(), frame);
}

}  // namespace vesk_host
