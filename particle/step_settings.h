// The embed attributes that shape a step: "threads" (how many threads share
// a step) and "simd" (the vector width of the SSE2 kernel's groups).
#ifndef PARTICLE_STEP_SETTINGS_H_
#define PARTICLE_STEP_SETTINGS_H_

#include <cstdint>

#include "particle/vector_step.h"

namespace particle_pp {

struct StepSettings {
  int threads;
  VectorWidth width;
};

// Reads the attributes |argn| = |argv| (|argc| pairs; later pairs win).
// "threads": a whole number from 1 on, above kMaxStepThreads taken as
// kMaxStepThreads; missing or not such a number: DefaultStepThreads().
// "simd": "sse2", "avx2" or "avx512"; missing: the best this processor
// supports; a width it lacks, or another value, falls back to the best it
// supports, with a log line. Names and values are matched exactly.
StepSettings ReadStepSettings(uint32_t argc, const char* argn[],
                              const char* argv[]);

}  // namespace particle_pp

#endif  // PARTICLE_STEP_SETTINGS_H_
