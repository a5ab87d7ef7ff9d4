// Creates particle stores and fills them with the random starting field.
#include "particle/particle_store.h"

#include <new>
#include <stdexcept>

#include "particle/unit_random.h"

namespace particle_pp {

void FillParticle(float* record) {
  // Each value is kept in double precision until it is stored; the draws
  // are taken in exactly this order.
  record[kFieldX] = static_cast<float>(DrawUnit() * kFieldSide);
  record[kFieldY] = static_cast<float>(kFieldSide * DrawUnit());
  record[kFieldVx] = 0.0f;
  record[kFieldVy] = 0.0f;
  record[kFieldRed] = static_cast<float>(DrawUnit() * 100.0 + 127.0);
  record[kFieldGreen] = static_cast<float>(127.0 + 100.0 * DrawUnit());
  record[kFieldBlue] = static_cast<float>(127.0 + DrawUnit() * 128.0);
  const double u = DrawUnit();
  const double v = DrawUnit();
  double swirl;
  if (v < 0.8) {
    // Most particles circle with one of four fixed strengths; three narrow
    // bands near the slow end take one more draw.
    if (u < 0.0625) {
      swirl = 0.0625 + DrawUnit() * 0.03125;
    } else if (u < 0.125) {
      swirl = 0.125 + 0.0625 * DrawUnit();
    } else if (u < 0.25) {
      swirl = 0.25 + 0.125 * DrawUnit();
    } else {
      swirl = 0.5;
    }
  } else {
    swirl = u < 0.5 ? u : u * 0.5;
  }
  record[kFieldSwirl] = static_cast<float>(swirl);
}

std::unique_ptr<std::vector<float>> NewParticleStore(int32_t count) {
  if (count < 0 || count > kMaxParticleCount) return nullptr;
  const size_t float_count = static_cast<size_t>(count) * kFloatsPerParticle;
  std::unique_ptr<std::vector<float>> store(new (std::nothrow)
                                                std::vector<float>());
  if (!store || float_count > store->max_size()) return nullptr;
  // The standard vector reports a failed allocation only by throwing; it is
  // turned into the null result here so that no exception leaves the module.
  try {
    store->resize(float_count, 0.0f);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
  float* record = store->data();
  for (int32_t i = 0; i < count; ++i, record += kFloatsPerParticle) {
    FillParticle(record);
  }
  return store;
}

}  // namespace particle_pp
