// One module connection's state: the interfaces served, live instances and
// the completion queue.
#include "host/services/module_state.h"

#include <stdio.h>

#include <cstring>
#include <utility>

namespace vesk_host {

// Holds what the handlers of one module connection share: the answer on which interfaces exist,
// the set of live instance ids and a first-in, first-out queue of completions. Finished work
// enters the queue through QueueCompletion, and ended URL opens enter it only when PollUrlFetches
// is called. PopCompletion hands the oldest entry to a caller that will send it, while
// TakeCompletion unpacks it and runs its on_sent hook itself.
const char* const kServedInterfaces[] = {
    "PPB_Audio;0.5",
    "PPB_AudioConfig;0.5",
    "PPB_Core;0.3",
    "PPB_Graphics2D;0.3",
    "PPB_ImageData;0.3",
    "PPB_Instance;0.4",
    "PPB_URLLoader;0.1",
    "PPB_URLRequestInfo;0.2",
    "PPB_URLResponseInfo;0.1",
    // The module keeps vars itself but asks whether the browser takes part.
    "PPB_Var(Deprecated);0.3",
};
const size_t kServedInterfaceCount =
    sizeof(kServedInterfaces) / sizeof(kServedInterfaces[0]);

ModuleState::ModuleState(const ModuleStateOptions& options)
    : options_(options),
      pacer_(options.frame_pacer != nullptr ? options.frame_pacer
                                            : &own_pacer_),
      faults_(options.report_faults_on_stderr ? stderr : nullptr),
      audio_(options.audio_sink),
      compositor_(options.frame_sink),
      url_(options.url_access, options.report_faults_on_stderr) {
  if (!options.url_access.page_url.empty()) {
    window_.SetLocation(options.url_access.page_url);
  }
}

// Ids count up from 1 and are not reused after ForgetInstance, so a late request naming an old
// instance cannot hit a newer one.
int32_t ModuleState::CreateInstanceId() {
  int32_t instance = next_instance_++;
  instances_.insert(instance);
  return instance;
}

bool ModuleState::ExportsInterface(const char* name) const {
  // The null test must come first, because the set lookup builds a std::string from name.
  if (name == nullptr || options_.withheld_interfaces.count(name) != 0) {
    return false;
  }
  for (size_t i = 0; i < kServedInterfaceCount; ++i) {
    // The version is part of the match: "PPB_Core;0.3" is served, "PPB_Core;0.4" is not.
    if (strcmp(kServedInterfaces[i], name) == 0) return true;
  }
  return false;
}

void ModuleState::QueueCompletion(int32_t callback_id, int32_t result,
                                  std::shared_ptr<Graphics2D> flushed) {
  completions_.push_back(
      Completion{callback_id, result, std::move(flushed), std::string(), {}});
}

void ModuleState::QueueCompletion(int32_t callback_id, int32_t result,
                                  std::string data,
                                  std::function<void()> on_sent) {
  completions_.push_back(Completion{callback_id, result, nullptr,
                                    std::move(data), std::move(on_sent)});
}

bool ModuleState::PopCompletion(Completion* completion) {
  if (completions_.empty()) return false;
  *completion = std::move(completions_.front());
  completions_.pop_front();
  // The flush ends here, before the caller sends anything; the moved shared_ptr keeps the context
  // alive for this call.
  if (completion->flushed) pacer_->FlushEnded(completion->flushed.get());
  return true;
}

bool ModuleState::TakeCompletion(int32_t* callback_id, int32_t* result,
                                 std::string* data) {
  Completion completion;
  if (!PopCompletion(&completion)) return false;
  *callback_id = completion.callback_id;
  *result = completion.result;
  *data = std::move(completion.data);
  // Runs after the outputs are filled, since the hook may queue further completions.
  if (completion.on_sent) completion.on_sent();
  return true;
}

void ModuleState::PollUrlFetches() {
  for (const UrlState::FinishedOpen& open : url_.Poll()) {
    QueueCompletion(open.callback_id, open.result, std::string(), nullptr);
  }
}

}  // namespace vesk_host
