// One load of a settings file through the URL loader: a GET request for the
// URL, Open, the response's status code, then ReadResponseBody again and
// again until it answers 0, the body collected up to a size limit. What the
// body means is left to the client, which hears the outcome once.
//
// A pending load owns itself: the browser writes into its buffer until the
// read's completion runs, so the buffer must live that long even when the
// client has gone. The client abandons a load it no longer wants; the load
// then frees itself at its next completion without telling anyone.
#ifndef TONE_SETTINGS_LOAD_H_
#define TONE_SETTINGS_LOAD_H_

#include <cstdint>
#include <string>

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/url_loader.h"

namespace tone_pp {

struct SettingsLoadOutcome {
  bool ok = false;
  std::string body;   // when ok
  std::string error;  // otherwise: what went wrong, in words
};

class SettingsLoadClient {
 public:
  virtual void SettingsLoadEnded(const SettingsLoadOutcome& outcome) = 0;

 protected:
  ~SettingsLoadClient() = default;
};

class SettingsLoad {
 public:
  // The largest settings file taken; a longer body fails the load. Small
  // enough that the whole text still fits in one script value for
  // settingsText.
  static constexpr size_t kMaxBodyBytes = 16384;
  // How much one ReadResponseBody asks for.
  static constexpr int32_t kReadBytes = 4096;

  // Starts loading |url| for |instance|. When the load ends at once (the
  // browser refused it, or answered every step without waiting) this
  // returns null with |*outcome| filled and |client| is never called.
  // Otherwise it returns the pending load, which tells |client| its outcome
  // later, from a completion, and then deletes itself.
  static SettingsLoad* Start(pp::Instance* instance, const std::string& url,
                             SettingsLoadClient* client,
                             SettingsLoadOutcome* outcome);

  // The client no longer wants the outcome (it goes away, or a newer load
  // replaces this one). Nothing more is read.
  void Abandon() { client_ = nullptr; }

  SettingsLoad(const SettingsLoad&) = delete;
  SettingsLoad& operator=(const SettingsLoad&) = delete;

 private:
  enum class Step { kOpening, kReading, kEnded };

  SettingsLoad(pp::Instance* instance, SettingsLoadClient* client);
  ~SettingsLoad() = default;

  // Runs the load on from the answer |result| of the step in progress,
  // through every answer that comes back at once, until an operation is
  // pending (true) or the load has ended (false, |outcome_| filled).
  bool Advance(int32_t result);
  // The next read; its answer, which may be PP_OK_COMPLETIONPENDING.
  int32_t Read();
  void Fail(const std::string& error);

  static void OnCompletion(void* user_data, int32_t result);

  SettingsLoadClient* client_;
  pp::URLLoader loader_;
  Step step_ = Step::kOpening;
  char buffer_[kReadBytes];
  std::string body_;
  SettingsLoadOutcome outcome_;
};

}  // namespace tone_pp

#endif  // TONE_SETTINGS_LOAD_H_
