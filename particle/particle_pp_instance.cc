// ParticlePpInstance: view changes, the particle store, the scalar kernel's
// frame and the flush that puts it on screen.
#include "particle/particle_pp_instance.h"

#include <cstdio>
#include <set>

#include "particle/particle_pp_scriptable_object.h"
#include "particle/particle_store.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/point.h"

namespace particle_pp {
namespace {

// The instances alive now. Main thread only; never destroyed, since flush
// completions and script calls may arrive during process exit.
std::set<const ParticlePpInstance*>& LiveInstances() {
  static auto* live = new std::set<const ParticlePpInstance*>();
  return *live;
}

}  // namespace

ParticlePpInstance::ParticlePpInstance(PP_Instance instance)
    : pp::Instance(instance), step_settings_(ReadStepSettings(0, nullptr, nullptr)) {
  LiveInstances().insert(this);
}

ParticlePpInstance::~ParticlePpInstance() {
  LiveInstances().erase(this);
  graphics_2d_context_.reset();
  pixel_buffer_.reset();
  particles_.reset();
  // Joins the step's threads (all idle between steps).
  step_engine_.reset();
}

// static
bool ParticlePpInstance::IsLive(const ParticlePpInstance* instance) {
  return LiveInstances().count(instance) != 0;
}

bool ParticlePpInstance::Init(uint32_t argc, const char* argn[],
                              const char* argv[]) {
  step_settings_ = ReadStepSettings(argc, argn, argv);
  step_engine_.reset();
  return true;
}

void ParticlePpInstance::DidChangeView(const pp::Rect& position,
                                       const pp::Rect&) {
  const pp::Size size = position.size();
  const pp::Size current =
      pixel_buffer_ != nullptr ? pixel_buffer_->size() : pp::Size();
  if (size == current) return;
  DestroyContext();
  CreateContext(size);
  pixel_buffer_.reset();
  if (graphics_2d_context_ != nullptr) {
    // Not cleared: the first step of a kernel clears or fades it.
    pixel_buffer_.reset(new pp::ImageData(this, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                                          graphics_2d_context_->size(), false));
  }
}

pp::Var ParticlePpInstance::GetInstanceObject() {
  return pp::Var(this, new ParticlePpScriptableObject(this));
}

pp::Var ParticlePpInstance::UpdateAndDrawSSE2(float, float, float, bool) {
  return pp::Var(2.0);
}

pp::Var ParticlePpInstance::UpdateAndDraw(float x, float y, float force,
                                          bool keep_trails) {
  return pp::Var(step_engine()->Step(StepKernel::kScalar, particles_.get(),
                                     pixels(), pixel_width(), pixel_height(),
                                     x, y, force, keep_trails));
}

pp::Var ParticlePpInstance::InitParticles(int32_t count) {
  std::unique_ptr<std::vector<float>> store = NewParticleStore(count);
  if (store == nullptr) return pp::Var(false);
  particles_ = std::move(store);
  particle_count_ = count;
  return pp::Var(true);
}

pp::Var ParticlePpInstance::FlushPixelBuffer() {
  if (graphics_2d_context_ == nullptr) return pp::Var(0.0);
  if (pixel_buffer_ != nullptr) {
    graphics_2d_context_->PaintImageData(*pixel_buffer_, pp::Point(0, 0));
  }
  if (flush_pending_) return pp::Var(0.0);
  flush_pending_ = true;
  const int32_t result =
      graphics_2d_context_->Flush(pp::CompletionCallback(&FlushCallback, this));
  if (result != PP_OK_COMPLETIONPENDING) {
    // A refused flush (no context in the browser, a failed call, a missing
    // interface) never completes; waiting for it would stop every later
    // frame from reaching the screen.
    flush_pending_ = false;
    return pp::Var(0.0);
  }
  return pp::Var(1.0);
}

void ParticlePpInstance::CreateContext(const pp::Size& size) {
  if (graphics_2d_context_ != nullptr) return;
  graphics_2d_context_.reset(new pp::Graphics2D(this, size, false));
  if (!BindGraphics(*graphics_2d_context_)) {
    std::printf("Couldn't bind the device context\n");
    std::fflush(stdout);
  }
}

void ParticlePpInstance::DestroyContext() { graphics_2d_context_.reset(); }

// static
void ParticlePpInstance::FlushCallback(void* user_data, int32_t) {
  auto* instance = static_cast<ParticlePpInstance*>(user_data);
  if (!IsLive(instance)) return;
  instance->flush_pending_ = false;
}

uint32_t* ParticlePpInstance::pixels() {
  if (pixel_buffer_ == nullptr) return nullptr;
  return static_cast<uint32_t*>(pixel_buffer_->data());
}

int32_t ParticlePpInstance::pixel_width() const {
  return pixel_buffer_ != nullptr ? pixel_buffer_->size().width() : 0;
}

StepEngine* ParticlePpInstance::step_engine() {
  if (step_engine_ == nullptr) {
    step_engine_.reset(
        new StepEngine(step_settings_.threads, step_settings_.width));
    step_engine_->set_min_particles_for_threads(kMinParticlesForThreads);
  }
  return step_engine_.get();
}

int32_t ParticlePpInstance::pixel_height() const {
  return pixel_buffer_ != nullptr ? pixel_buffer_->size().height() : 0;
}

}  // namespace particle_pp
