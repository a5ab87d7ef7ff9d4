// The scalar kernel: jitter the centre, fade or clear the previous frame,
// then step and draw every particle in index order in double precision.
#include "particle/scalar_kernel.h"

#include "particle/particle_step.h"
#include "particle/previous_frame.h"
#include "particle/unit_random.h"

namespace particle_pp {

double ScalarUpdateAndDraw(std::vector<float>* particles, uint32_t* pixels,
                           int32_t width, int32_t height, float x, float y,
                           float force, bool keep_trails) {
  if (particles == nullptr || pixels == nullptr || width <= 0 || height <= 0)
    return 0.0;
  // The jitter draws come first, before anything else changes.
  const double cx = x + 16.0 * DrawUnit();
  const double cy = y + 16.0 * DrawUnit();
  const size_t pixel_count =
      static_cast<size_t>(width) * static_cast<size_t>(height);
  if (keep_trails) {
    FadeFrameExact(pixels, pixel_count, force);
  } else {
    ClearFrame(pixels, pixel_count);
  }
  const StepView view{pixels, width, height, static_cast<double>(width),
                      static_cast<double>(height), nullptr};
  StepParticlesInDouble(particles->data(), ParticleCount(*particles), cx, cy,
                        force, view);
  return 1.0;
}

}  // namespace particle_pp
