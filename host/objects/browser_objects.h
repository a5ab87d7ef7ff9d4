// The browser objects a module can reach by ObjectRef (ids the host hands
// out, with the host's pid): the window, and in a served page every object
// the page hands over. The object methods the module sends are answered
// through this interface; a headless host answers them from its own
// WindowObject, a page-serving host asks the page.
#ifndef HOST_OBJECTS_BROWSER_OBJECTS_H_
#define HOST_OBJECTS_BROWSER_OBJECTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/objects/script_value.h"
#include "host/objects/window_object.h"

namespace vesk_host {

// The nine operations on a script object.
enum class ObjectAction {
  kHasProperty,
  kHasMethod,
  kGetProperty,
  kGetAllPropertyNames,
  kSetProperty,
  kRemoveProperty,
  kCall,
  kConstruct,
  kDeallocate,
};

// The short names pages use for the actions: "has", "hasMethod", "get",
// "names", "set", "remove", "call", "construct", "deallocate".
const char* ObjectActionName(ObjectAction action);
// The action a short name stands for; false for an unknown name.
bool ObjectActionFromName(const std::string& name, ObjectAction* action);

struct ObjectOperation {
  ObjectAction action = ObjectAction::kGetProperty;
  uint64_t object_id = 0;
  ScriptValue name;                    // has, hasMethod, get, set, remove;
                                       // the method of call
  ScriptValue value;                   // set
  std::vector<ScriptValue> arguments;  // call, construct
};

struct ObjectAnswer {
  // False when no answer could be had (the page went away or did not
  // answer in time); |error| says why and the module's request fails.
  bool answered = false;
  std::string error;
  // The result of get, call and construct; a bool for has and hasMethod.
  ScriptValue value;
  std::vector<ScriptValue> names;  // names
  // The script error raised; undefined when none.
  ScriptValue exception;
};

class BrowserObjects {
 public:
  virtual ~BrowserObjects() = default;
  // True when |object_id| names an object handed to this module.
  virtual bool Knows(uint64_t object_id) = 0;
  // Runs |operation| on a known object. Runs on the thread that serves the
  // module's requests.
  virtual ObjectAnswer Perform(const ObjectOperation& operation) = 0;
};

// The headless host's objects: its WindowObject, id 1, and the window's
// location, id 2, whose one property "href" is read-only.
class WindowBrowserObjects : public BrowserObjects {
 public:
  explicit WindowBrowserObjects(WindowObject* window) : window_(window) {}
  bool Knows(uint64_t object_id) override;
  ObjectAnswer Perform(const ObjectOperation& operation) override;

 private:
  ObjectAnswer PerformOnLocation(const ObjectOperation& operation);

  WindowObject* window_;
};

}  // namespace vesk_host

#endif  // HOST_OBJECTS_BROWSER_OBJECTS_H_
