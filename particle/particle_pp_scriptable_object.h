// ParticlePpScriptableObject: the object page script sees, with the methods
// "init" (make the particles) and "paint" (one step and one frame).
//
// Results: "init" gives true when the store was made, false when the count
// was refused, 3.0 for a wrong number of arguments or a non-number; "paint"
// gives 1.0 when a flush was started, 0.0 when nothing was flushed, 4.0 for
// a wrong number of arguments. Any other name gives undefined.
#ifndef PARTICLE_PARTICLE_PP_SCRIPTABLE_OBJECT_H_
#define PARTICLE_PARTICLE_PP_SCRIPTABLE_OBJECT_H_

#include <map>
#include <string>
#include <vector>

#include "ppapi/cpp/scriptable_object.h"
#include "ppapi/cpp/var.h"

namespace particle_pp {

class ParticlePpInstance;

class ParticlePpScriptableObject : public pp::deprecated::ScriptableObject {
 public:
  // |instance| is not owned; the object may outlive it, and then answers
  // every call with undefined.
  explicit ParticlePpScriptableObject(ParticlePpInstance* instance);

  bool HasMethod(const pp::Var& method, pp::Var* exception) override;
  pp::Var Call(const pp::Var& method, const std::vector<pp::Var>& args,
               pp::Var* exception) override;

 private:
  using ScriptMethodHandler = pp::Var (ParticlePpScriptableObject::*)(
      const pp::Var& method, const std::vector<pp::Var>& args,
      pp::Var* exception);

  pp::Var InitMethod(const pp::Var& method, const std::vector<pp::Var>& args,
                     pp::Var* exception);
  pp::Var PaintMethod(const pp::Var& method, const std::vector<pp::Var>& args,
                      pp::Var* exception);

  ParticlePpInstance* instance_;
  std::map<std::string, ScriptMethodHandler> method_map_;
};

}  // namespace particle_pp

#endif  // PARTICLE_PARTICLE_PP_SCRIPTABLE_OBJECT_H_
