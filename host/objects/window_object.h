// The host's window object: the browser object a module reaches from
// GetWindowObject when no page serves one. A few read-only properties
// describe the embedding ("location", an object whose "href" is the page's
// address, "innerWidth", "innerHeight"); a module may add its own
// properties within fixed limits,
// so that it cannot grow the host's memory without bound. It has no
// methods and cannot be constructed. Main thread only.
#ifndef HOST_OBJECTS_WINDOW_OBJECT_H_
#define HOST_OBJECTS_WINDOW_OBJECT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/objects/script_value.h"

namespace vesk_host {

class WindowObject {
 public:
  // Limits on what a module may store in the window.
  static constexpr size_t kMaxAddedProperties = 256;
  static constexpr size_t kMaxNameBytes = 256;
  static constexpr size_t kMaxStringValueBytes = 4096;
  // The id of the location object in the ObjectRefs the host hands out
  // (the window's is 1); its pid is the host's process id.
  static constexpr uint64_t kLocationObjectId = 2;

  WindowObject();
  WindowObject(const WindowObject&) = delete;
  WindowObject& operator=(const WindowObject&) = delete;

  // The page's address, location.href.
  void SetLocation(const std::string& location);
  const std::string& location_href() const { return location_href_; }
  void SetViewSize(int32_t width, int32_t height);

  // Each operation leaves |*exception| alone on success and sets it to a
  // string describing the script error otherwise, as a browser does.
  bool HasProperty(const ScriptValue& name) const;
  bool HasMethod(const ScriptValue& name) const;
  ScriptValue GetProperty(const ScriptValue& name,
                          ScriptValue* exception) const;
  void SetProperty(const ScriptValue& name, const ScriptValue& value,
                   ScriptValue* exception);
  void RemoveProperty(const ScriptValue& name, ScriptValue* exception);
  ScriptValue Call(const ScriptValue& method,
                   const std::vector<ScriptValue>& arguments,
                   ScriptValue* exception);
  ScriptValue Construct(const std::vector<ScriptValue>& arguments,
                        ScriptValue* exception);
  // Every property name, read-only ones first, as string values.
  std::vector<ScriptValue> PropertyNames() const;

 private:
  bool IsReadOnly(const std::string& name) const;

  std::map<std::string, ScriptValue> read_only_;
  std::map<std::string, ScriptValue> added_;
  std::string location_href_ = "about:blank";
};

}  // namespace vesk_host

#endif  // HOST_OBJECTS_WINDOW_OBJECT_H_
