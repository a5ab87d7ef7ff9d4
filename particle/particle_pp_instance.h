// ParticlePpInstance: one embedding of the particle module in a page. It owns
// the 2D device context, the pixel buffer the size of the view and the
// particle store, and runs the scalar kernel on them; page script drives it
// through ParticlePpScriptableObject.
#ifndef PARTICLE_PARTICLE_PP_INSTANCE_H_
#define PARTICLE_PARTICLE_PP_INSTANCE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "particle/step_engine.h"
#include "particle/step_settings.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/size.h"
#include "ppapi/cpp/var.h"

namespace particle_pp {

// Below this many particles a paint steps the field on one thread: a single
// thread takes about half a millisecond there, less processor time than
// waking the pool and merging its private frames.
constexpr size_t kMinParticlesForThreads = size_t{1} << 18;

class ParticlePpInstance : public pp::Instance {
 public:
  explicit ParticlePpInstance(PP_Instance instance);
  // Releases the context, the pixel buffer and the particle store.
  ~ParticlePpInstance() override;

  // Reads the step's attributes "threads" and "simd" (ReadStepSettings);
  // ignores the others and always succeeds.
  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
  // Recreates the context and the pixel buffer when the view's size changes.
  void DidChangeView(const pp::Rect& position, const pp::Rect& clip) override;
  // A new script object for this instance on every call.
  pp::Var GetInstanceObject() override;

  // One step of the SSE2 kernel; this class has none and returns 2.0,
  // changing nothing.
  virtual pp::Var UpdateAndDrawSSE2(float x, float y, float force,
                                    bool keep_trails);
  // One step of the scalar kernel: 1.0, or 0.0 when there is no store or no
  // pixel memory yet.
  virtual pp::Var UpdateAndDraw(float x, float y, float force,
                                bool keep_trails);

  // Replaces the store with |count| new particles and returns true. A count
  // the store cannot hold (negative, above the store's limit, or memory that
  // cannot be had) is refused with false and the current store is kept.
  pp::Var InitParticles(int32_t count);

  // Paints the whole buffer into the context and, unless a flush is still
  // outstanding, starts one: 1.0 when a flush was started, else 0.0 (also
  // when the browser refuses the flush, which then counts as finished).
  pp::Var FlushPixelBuffer();

  // Makes and binds the 2D context when there is none.
  void CreateContext(const pp::Size& size);
  void DestroyContext();

  // Completion of a flush; |user_data| is the instance. A completion that
  // arrives after the instance is gone is ignored.
  static void FlushCallback(void* user_data, int32_t result);

  // True while |instance| is alive. Script objects and flush completions
  // outlive the instance they were made for; they check this first.
  static bool IsLive(const ParticlePpInstance* instance);

  int32_t particle_count() const { return particle_count_; }
  const std::vector<float>* particles() const { return particles_.get(); }
  bool flush_pending() const { return flush_pending_; }
  const pp::Graphics2D* graphics_2d_context() const {
    return graphics_2d_context_.get();
  }
  const pp::ImageData* pixel_buffer() const { return pixel_buffer_.get(); }
  const StepSettings& step_settings() const { return step_settings_; }

 protected:
  // The store and the pixel block a kernel runs on; the pixels are null when
  // there is no mapped buffer.
  std::vector<float>* particle_store() { return particles_.get(); }
  uint32_t* pixels();
  int32_t pixel_width() const;
  int32_t pixel_height() const;
  // The threads and vector width that run the kernels, started on first use
  // with the settings of Init (the defaults without one).
  StepEngine* step_engine();

 private:
  std::unique_ptr<pp::Graphics2D> graphics_2d_context_;
  std::unique_ptr<pp::ImageData> pixel_buffer_;
  int32_t particle_count_ = 0;
  std::unique_ptr<std::vector<float>> particles_;
  bool flush_pending_ = false;
  StepSettings step_settings_;
  std::unique_ptr<StepEngine> step_engine_;
};

}  // namespace particle_pp

#endif  // PARTICLE_PARTICLE_PP_INSTANCE_H_
