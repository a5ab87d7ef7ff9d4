// The input queue's target for a module driven by a BrowserHost: its
// instance methods HandleInputEvent and DidChangeFocus.
//
// The web embed and the headless player each keep one InputQueue per
// instance over one of these:
//
//   BrowserInputTarget target(&browser);
//   InputQueue input(&target, instance);
//   PageInputEvent page_event;                     // from the page's JSON:
//   PageInputEventFromJson(json, &page_event, &error);
//   uint64_t id = input.Post(page_event, &error);  // any thread
//   input.EndFrame();                              // at each frame
//   for (const InputOutcome& o : input.Deliver())  // the module's thread
//     ...
#ifndef HOST_BROWSER_BROWSER_INPUT_TARGET_H_
#define HOST_BROWSER_BROWSER_INPUT_TARGET_H_

#include <string>

#include "host/browser/browser_host.h"
#include "host/input/input_queue.h"

namespace vesk_host {

class BrowserInputTarget : public InputTarget {
 public:
  // |browser| is not owned and must outlive this object.
  explicit BrowserInputTarget(BrowserHost* browser) : browser_(browser) {}

  vesk::VeskSrpcError HandleInputEvent(int32_t instance,
                                       const std::string& record,
                                       bool* handled) override {
    return browser_->HandleInputEvent(instance, record, handled);
  }
  vesk::VeskSrpcError DidChangeFocus(int32_t instance,
                                     bool has_focus) override {
    return browser_->DidChangeFocus(instance, has_focus);
  }

 private:
  BrowserHost* const browser_;
};

}  // namespace vesk_host

#endif  // HOST_BROWSER_BROWSER_INPUT_TARGET_H_
