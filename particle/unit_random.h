// Turns one draw of the runtime's generator into a number in [0, 1].
#ifndef PARTICLE_UNIT_RANDOM_H_
#define PARTICLE_UNIT_RANDOM_H_

#include "platform/random.h"

namespace particle_pp {

// One draw divided by the generator's largest value, in double precision, so
// both 0.0 and 1.0 can come out.
inline double DrawUnit() {
  return static_cast<double>(vesk::Rand()) / 2147483647.0;
}

}  // namespace particle_pp

#endif  // PARTICLE_UNIT_RANDOM_H_
