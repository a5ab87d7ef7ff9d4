// ParticlePpScriptableObject: dispatches the script methods by name and
// converts their arguments.
#include "particle/particle_pp_scriptable_object.h"

#include "particle/particle_pp_instance.h"

namespace particle_pp {

ParticlePpScriptableObject::ParticlePpScriptableObject(
    ParticlePpInstance* instance)
    : instance_(instance) {
  method_map_["paint"] = &ParticlePpScriptableObject::PaintMethod;
  method_map_["init"] = &ParticlePpScriptableObject::InitMethod;
}

bool ParticlePpScriptableObject::HasMethod(const pp::Var& method, pp::Var*) {
  if (!method.IsString()) return false;
  return method_map_.count(method.AsString()) != 0;
}

pp::Var ParticlePpScriptableObject::Call(const pp::Var& method,
                                         const std::vector<pp::Var>& args,
                                         pp::Var* exception) {
  if (!method.IsString()) return pp::Var();
  auto found = method_map_.find(method.AsString());
  if (found == method_map_.end()) return pp::Var();
  // The browser may keep this object after the embedding is gone.
  if (!ParticlePpInstance::IsLive(instance_)) return pp::Var();
  return (this->*(found->second))(method, args, exception);
}

pp::Var ParticlePpScriptableObject::InitMethod(const pp::Var&,
                                               const std::vector<pp::Var>& args,
                                               pp::Var*) {
  if (args.size() != 1) return pp::Var(3.0);
  // A count that is not a number is reported by the conversion and refused
  // like a wrong argument list, so that a script mistake does not throw
  // away the particles.
  const int32_t count = args[0].AsInt();
  if (!args[0].IsNumber()) return pp::Var(3.0);
  return instance_->InitParticles(count);
}

pp::Var ParticlePpScriptableObject::PaintMethod(
    const pp::Var&, const std::vector<pp::Var>& args, pp::Var*) {
  if (args.size() != 5) return pp::Var(4.0);
  // Arguments of the wrong type are reported by the conversions and read as
  // 0.0 (numbers) or false (flags); the frame is still stepped and shown.
  const float x = static_cast<float>(args[0].AsDouble());
  const float y = static_cast<float>(args[1].AsDouble());
  const float force = static_cast<float>(args[2].AsDouble());
  const bool keep_trails = args[3].AsBool();
  const bool use_sse2 = args[4].AsBool();
  if (use_sse2) {
    instance_->UpdateAndDrawSSE2(x, y, force, keep_trails);
  } else {
    instance_->UpdateAndDraw(x, y, force, keep_trails);
  }
  return instance_->FlushPixelBuffer();
}

}  // namespace particle_pp
