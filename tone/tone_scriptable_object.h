// ToneScriptableObject: the object page script sees.
//
// Methods: load(url) (true when the load started), play() (true when
// playback started), stop() (true when nothing plays afterwards).
// Properties: frequency and volume (numbers, read and write, clamped to
// 20..20000 hertz and 0..1), loaded (bool), status (string), pageLocation
// (string, read from the page at each get) and settingsText (the last
// settings file read, as text); the last four are read-only. Wrong arguments
// and bad values raise script exceptions and change nothing; names the object
// does not have behave as on any scriptable object.
#ifndef TONE_TONE_SCRIPTABLE_OBJECT_H_
#define TONE_TONE_SCRIPTABLE_OBJECT_H_

#include <vector>

#include "ppapi/cpp/scriptable_object.h"
#include "ppapi/cpp/var.h"

namespace tone_pp {

class ToneInstance;

class ToneScriptableObject : public pp::deprecated::ScriptableObject {
 public:
  // |instance| is not owned; the object may outlive it, and then raises an
  // exception on every use of its own names.
  explicit ToneScriptableObject(ToneInstance* instance);

  bool HasProperty(const pp::Var& name, pp::Var* exception) override;
  bool HasMethod(const pp::Var& name, pp::Var* exception) override;
  pp::Var GetProperty(const pp::Var& name, pp::Var* exception) override;
  void GetAllPropertyNames(std::vector<pp::Var>* properties,
                           pp::Var* exception) override;
  void SetProperty(const pp::Var& name, const pp::Var& value,
                   pp::Var* exception) override;
  pp::Var Call(const pp::Var& method, const std::vector<pp::Var>& args,
               pp::Var* exception) override;

 private:
  // The instance, or null with |*exception| set when it has gone.
  ToneInstance* LiveInstance(pp::Var* exception);

  ToneInstance* instance_;
};

}  // namespace tone_pp

#endif  // TONE_TONE_SCRIPTABLE_OBJECT_H_
