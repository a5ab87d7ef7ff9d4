// Script calls from the host (standing in for page script) on one of the
// module's objects: the nine object methods sent to the module by
// signature, with host-side values encoded by the host and every answer
// decoded strictly. An answer that does not decode is a module fault: it is
// recorded with the BrowserHost and reported in the result.
//
// The exception input is always undefined (the page has no exception
// pending). Used on the host's main thread, like every call to the module.
#ifndef HOST_BROWSER_SCRIPT_OBJECT_CLIENT_H_
#define HOST_BROWSER_SCRIPT_OBJECT_CLIENT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/browser/browser_host.h"
#include "host/objects/script_value.h"
#include "ppapi/c/object_ref.h"
#include "srpc/srpc.h"

namespace vesk_host {

struct ScriptResult {
  enum class Status {
    kOk,         // the module answered; |value| and |exception| hold it
    kNotSent,    // the arguments do not encode within the var limit
    kRefused,    // the module answered with a failure (no such object...)
    kBroken,     // no valid answer: the module died or broke the protocol
    kMalformed,  // the answer arrived but did not decode (a module fault)
  };
  Status status = Status::kNotSent;
  vesk::VeskSrpcError srpc_result = vesk::SRPC_INTERNAL_ERROR;
  // The result: the value of GetProperty, Call and Construct, a bool for
  // HasProperty and HasMethod, the count (int32) for GetAllPropertyNames,
  // undefined otherwise.
  ScriptValue value;
  // What the module threw; undefined when nothing was thrown.
  ScriptValue exception;
  // One sentence saying what went wrong when the status is not kOk.
  std::string error;

  bool ok() const { return status == Status::kOk; }
  bool threw() const { return ok() && !exception.is_undefined(); }
  // "ok: 1", "threw: \"...\"", or the error, for messages.
  std::string Describe() const;
};

class ScriptObjectClient {
 public:
  // |browser| (not owned) must outlive the client.
  ScriptObjectClient(BrowserHost* browser, ObjectRef object);
  ScriptObjectClient(const ScriptObjectClient&) = delete;
  ScriptObjectClient& operator=(const ScriptObjectClient&) = delete;

  const ObjectRef& object() const { return object_; }

  ScriptResult HasProperty(const ScriptValue& name);
  ScriptResult HasMethod(const ScriptValue& name);
  ScriptResult GetProperty(const ScriptValue& name);
  ScriptResult SetProperty(const ScriptValue& name, const ScriptValue& value);
  ScriptResult RemoveProperty(const ScriptValue& name);
  ScriptResult Call(const ScriptValue& method,
                    const std::vector<ScriptValue>& arguments);
  ScriptResult Construct(const std::vector<ScriptValue>& arguments);
  // |names| receives the property names the module lists.
  ScriptResult GetAllPropertyNames(std::vector<ScriptValue>* names);
  ScriptResult Deallocate();

 private:
  // Encodes |value| into |bytes|; false (result set to kNotSent) when it
  // does not fit the var limit.
  bool EncodeInput(const ScriptValue& value, std::string* bytes,
                   ScriptResult* result);
  // Encodes |arguments| into arguments_bytes_; false (result left kNotSent)
  // when they do not fit the var limit.
  bool EncodeArguments(const std::vector<ScriptValue>& arguments,
                       ScriptResult* result);
  // HasProperty or HasMethod, which differ only in the method called.
  ScriptResult HasName(const char* method, const char* signature,
                       const ScriptValue& name);
  // Settles the SRPC result: false unless it is SRPC_OK.
  bool CheckAnswer(const char* method, vesk::VeskSrpcError srpc_result,
                   ScriptResult* result);
  // Decodes an output var; false (a fault recorded) when malformed.
  bool DecodeOutput(const char* method, const char* what, const char* bytes,
                    uint32_t size, ScriptValue* value, ScriptResult* result);
  // Decodes the exception output of |exception_size| bytes into
  // result->exception; false (a fault recorded) when malformed.
  bool DecodeException(const char* method, uint32_t exception_size,
                       ScriptResult* result);
  // Decodes the value output, then the exception output.
  void DecodeValueAndException(const char* method, uint32_t value_size,
                               uint32_t exception_size, ScriptResult* result);
  // Decodes the success flag of HasProperty and HasMethod.
  bool DecodeFlag(const char* method, int32_t flag, ScriptResult* result);
  void Malformed(const char* method, const std::string& what,
                 ScriptResult* result);

  BrowserHost* browser_;
  ObjectRef object_;
  char object_bytes_[16];
  // Encoded inputs and the receive buffers of the outputs, kept between
  // calls so that a call per frame allocates nothing once they have grown.
  std::string name_bytes_;
  std::string value_bytes_;
  std::string arguments_bytes_;
  std::string exception_in_bytes_;
  std::vector<char> value_out_;
  std::vector<char> exception_out_;
  std::vector<char> names_out_;
};

}  // namespace vesk_host

#endif  // HOST_BROWSER_SCRIPT_OBJECT_CLIENT_H_
