// The settings load: request, open, status check and the read loop.
#include "tone/settings_load.h"

#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/url_request_info.h"
#include "ppapi/cpp/url_response_info.h"
#include "ppapi/cpp/var.h"

namespace tone_pp {

SettingsLoad::SettingsLoad(pp::Instance* instance, SettingsLoadClient* client)
    : client_(client), loader_(instance) {}

// static
SettingsLoad* SettingsLoad::Start(pp::Instance* instance,
                                  const std::string& url,
                                  SettingsLoadClient* client,
                                  SettingsLoadOutcome* outcome) {
  pp::URLRequestInfo request(instance);
  if (request.is_null() || !request.SetURL(pp::Var(url)) ||
      !request.SetMethod(pp::Var("GET"))) {
    outcome->ok = false;
    outcome->error = "the browser refused the request";
    return nullptr;
  }
  auto* load = new SettingsLoad(instance, client);
  if (load->loader_.is_null()) {
    delete load;
    outcome->ok = false;
    outcome->error = "the browser offers no URL loader";
    return nullptr;
  }
  const int32_t result =
      load->loader_.Open(request, pp::CompletionCallback(&OnCompletion, load));
  if (load->Advance(result)) return load;
  *outcome = load->outcome_;
  delete load;
  return nullptr;
}

bool SettingsLoad::Advance(int32_t result) {
  while (result != PP_OK_COMPLETIONPENDING) {
    // Abandoned during a browser call below (which may serve the page's
    // requests while it waits): no operation is pending now, so stop here.
    if (client_ == nullptr) {
      Fail("abandoned");
      return false;
    }
    if (step_ == Step::kOpening) {
      if (result != PP_OK) {
        Fail("the URL could not be opened (result " + std::to_string(result) +
             ")");
        return false;
      }
      const pp::Var status = loader_.GetResponseInfo().GetProperty(
          PP_URLRESPONSEPROPERTY_STATUSCODE);
      // A response without an HTTP status (not every scheme has one) is read
      // as it is.
      if (status.IsInt() && (status.AsInt() < 200 || status.AsInt() > 299)) {
        Fail("the server answered with status " +
             std::to_string(status.AsInt()));
        return false;
      }
      step_ = Step::kReading;
    } else {
      if (result < 0) {
        Fail("reading the settings failed (result " + std::to_string(result) +
             ")");
        return false;
      }
      // The count comes from the browser: more than was asked for cannot
      // have landed in the buffer.
      if (result > kReadBytes) {
        Fail("the browser reported more bytes than were asked for");
        return false;
      }
      if (result == 0) {
        step_ = Step::kEnded;
        outcome_.ok = true;
        outcome_.body.swap(body_);
        return false;
      }
      if (body_.size() + static_cast<size_t>(result) > kMaxBodyBytes) {
        Fail("the settings file is larger than " +
             std::to_string(kMaxBodyBytes) + " bytes");
        return false;
      }
      body_.append(buffer_, static_cast<size_t>(result));
    }
    result = Read();
  }
  return true;
}

int32_t SettingsLoad::Read() {
  return loader_.ReadResponseBody(buffer_, kReadBytes,
                                  pp::CompletionCallback(&OnCompletion, this));
}

void SettingsLoad::Fail(const std::string& error) {
  step_ = Step::kEnded;
  outcome_.ok = false;
  outcome_.error = error;
}

// static
void SettingsLoad::OnCompletion(void* user_data, int32_t result) {
  auto* load = static_cast<SettingsLoad*>(user_data);
  if (load->client_ != nullptr && load->Advance(result)) return;
  if (load->client_ != nullptr)
    load->client_->SettingsLoadEnded(load->outcome_);
  delete load;
}

}  // namespace tone_pp
