// pp::Instance: one embedding of the module in a page. The application
// derives from it and overrides the operations it cares about; the instance
// interface's adapters call them. It also wraps the browser's instance
// interface and keeps a registry of module-side objects per interface name.
#ifndef PPAPI_CPP_INSTANCE_H_
#define PPAPI_CPP_INSTANCE_H_

#include <cstdint>
#include <map>
#include <string>

#include "ppapi/c/pp_input_event.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/var.h"

namespace pp {

class Graphics2D;
class URLLoader;

class Instance {
 public:
  explicit Instance(PP_Instance instance);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  // Every per-instance object must have been removed by now.
  virtual ~Instance();

  PP_Instance pp_instance() const { return pp_instance_; }

  // The embed element's attributes; the default accepts them.
  virtual bool Init(uint32_t argc, const char* argn[], const char* argv[]);
  virtual void DidChangeView(const Rect& position, const Rect& clip);
  virtual void DidChangeFocus(bool has_focus);
  virtual bool HandleInputEvent(const PP_InputEvent& event);
  // |url_loader| holds its own reference for the duration of the call.
  virtual bool HandleDocumentLoad(const URLLoader& url_loader);
  // The instance's script object; the default has none (undefined).
  virtual Var GetInstanceObject();

  // Browser instance interface; each returns the "missing" value shown when
  // the interface is not offered.
  bool BindGraphics(const Graphics2D& graphics);  // false
  bool IsFullFrame();                             // false
  Var GetWindowObject();                          // undefined
  Var GetOwnerElementObject();                    // undefined
  // |exception| may be null; one that holds null on entry is left alone.
  Var ExecuteScript(const Var& script, Var* exception = nullptr);

  // Registers |object| under |interface_name|, which must be free.
  void AddPerInstanceObject(const std::string& interface_name, void* object);
  // Removes the registration, which must exist and name |object|.
  void RemovePerInstanceObject(const std::string& interface_name, void* object);
  // The object registered under |interface_name| for the live instance
  // |instance|, or null.
  static void* GetPerInstanceObject(PP_Instance instance,
                                    const std::string& interface_name);

 private:
  const PP_Instance pp_instance_;
  std::map<std::string, void*> interface_name_to_objects_;
};

}  // namespace pp

#endif  // PPAPI_CPP_INSTANCE_H_
