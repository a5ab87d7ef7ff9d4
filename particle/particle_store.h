// The particle store: one std::vector<float> holding 8 floats per particle,
// and its creation with the random starting field.
#ifndef PARTICLE_PARTICLE_STORE_H_
#define PARTICLE_PARTICLE_STORE_H_

#include <cstdint>
#include <memory>
#include <vector>

namespace particle_pp {

// Particle i occupies floats 8 * i to 8 * i + 7 of the store, in this order.
enum ParticleField : int {
  kFieldX = 0,      // pixels from the left edge
  kFieldY = 1,      // pixels from the top edge
  kFieldVx = 2,     // pixels per step
  kFieldVy = 3,     // pixels per step
  kFieldRed = 4,    // written to bits 16-23 of the pixel
  kFieldGreen = 5,  // written to bits 8-15
  kFieldBlue = 6,   // written to bits 0-7
  kFieldSwirl = 7,  // factor of the sideways pull
};
constexpr int kFloatsPerParticle = 8;

// The most particles a store can hold: 2^30 - 1 floats.
constexpr int32_t kMaxParticleCount = ((1 << 30) - 1) / kFloatsPerParticle;

// The side of the square in which the starting field lies.
constexpr double kFieldSide = 465.0;

// Makes a store of |count| particles filled with the random starting field,
// taking 7 or 8 draws per particle in index order. Returns null when |count|
// is negative, above kMaxParticleCount or its memory cannot be had; then no
// number has been drawn. Callers keep their current store until this
// succeeds, so a refused count changes nothing.
std::unique_ptr<std::vector<float>> NewParticleStore(int32_t count);

// Fills the particle at |record| (8 floats) from the generator.
void FillParticle(float* record);

// The number of whole particles in |store|.
inline size_t ParticleCount(const std::vector<float>& store) {
  return store.size() / kFloatsPerParticle;
}

}  // namespace particle_pp

#endif  // PARTICLE_PARTICLE_STORE_H_
