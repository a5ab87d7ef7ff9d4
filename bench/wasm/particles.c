// The particle step compiled to WebAssembly with 128-bit SIMD, the way a web
// developer would port the module's SSE2 kernel: the same store, the same
// generator, the same single-precision operations in the same order over
// groups of four and the same double-precision remainder, so the records
// come out bit for bit as the SSE2 kernel's. The one difference is the
// frame's byte order: it is the canvas ImageData's (red, green, blue, alpha
// in memory), so red sits in bits 0-7 of a word and blue in bits 16-23; the
// channels and their values are those of the SSE2 kernel.
//
// Built without a C library (the few helpers are below) twice: alone, and
// with shared memory for workers, where one thread calls frame_begin() and
// the workers each call frame_prepare_rows() on their rows and then
// frame_step_particles() on their particles.
#include <stddef.h>
#include <stdint.h>
#include <wasm_simd128.h>

#define EXPORT(name) __attribute__((export_name(#name)))

enum {
  kFieldX = 0,
  kFieldY = 1,
  kFieldVx = 2,
  kFieldVy = 3,
  kFieldRed = 4,
  kFieldGreen = 5,
  kFieldBlue = 6,
  kFieldSwirl = 7,
  kFloatsPerParticle = 8,
};

// The store holds at most 2^30 - 1 floats, as the module's does.
#define kMaxParticleCount (((1 << 30) - 1) / kFloatsPerParticle)
#define kOpaqueBlack 0xFF000000u
#define kFieldSide 465.0
#define kPageBytes 65536u

// The fade multipliers: (byte x K) >> 16 equals the byte times the
// single-precision factor (0.7f, 0.8f, 0.96f), truncated, for every byte.
#define kFade07 45876
#define kFade08 52429
#define kFade096 62915

// ---- The generator: the C library's rand() of the module's runtime. ----

// state = state x 6364136223846793005 + 1 modulo 2^64; a draw is bits 32 to
// 62 of the new state. One generator for the whole module, starting at 1.
static uint64_t rand_state = 1;

static double DrawUnit(void) {
  rand_state = rand_state * 6364136223846793005ULL + 1;
  return (double)(int32_t)((rand_state >> 32) & 0x7FFFFFFFu) / 2147483647.0;
}

// ---- The store and the frame. ----

// Both live on the heap after the module's own data: the frame first, then
// the store. frame_begin() fills |step| for the threads of one frame.
static uint32_t* frame_pixels;
static int32_t frame_width;
static int32_t frame_height;
static float* store;
static int32_t particle_count;

struct StepParameters {
  float cx, cy, force;
  int32_t keep_trails;
};
static struct StepParameters step;

extern unsigned char __heap_base;

static void FillParticle(float* record) {
  record[kFieldX] = (float)(DrawUnit() * kFieldSide);
  record[kFieldY] = (float)(kFieldSide * DrawUnit());
  record[kFieldVx] = 0.0f;
  record[kFieldVy] = 0.0f;
  record[kFieldRed] = (float)(DrawUnit() * 100.0 + 127.0);
  record[kFieldGreen] = (float)(127.0 + 100.0 * DrawUnit());
  record[kFieldBlue] = (float)(127.0 + DrawUnit() * 128.0);
  const double u = DrawUnit();
  const double v = DrawUnit();
  double swirl;
  if (v < 0.8) {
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
  record[kFieldSwirl] = (float)swirl;
}

// Makes room for a |width| x |height| frame (opaque black) and |count|
// particles filled from the generator, replacing what was there. Returns 1,
// or 0 (nothing drawn, nothing changed) when a size is out of range or the
// memory cannot grow that far.
EXPORT(particles_setup)
int32_t particles_setup(int32_t count, int32_t width, int32_t height) {
  if (count < 0 || count > kMaxParticleCount || width <= 0 || height <= 0)
    return 0;
  const uint64_t frame_bytes = (uint64_t)width * (uint64_t)height * 4u;
  const uint64_t start = ((uintptr_t)&__heap_base + 15u) & ~(uint64_t)15u;
  const uint64_t end =
      start + frame_bytes + (uint64_t)count * kFloatsPerParticle * 4u;
  if (end > 0xFFFFFFFFull) return 0;
  const uint64_t have = (uint64_t)__builtin_wasm_memory_size(0) * kPageBytes;
  if (end > have) {
    const uint64_t pages = (end - have + kPageBytes - 1) / kPageBytes;
    if (__builtin_wasm_memory_grow(0, (size_t)pages) == (size_t)-1) return 0;
  }
  frame_pixels = (uint32_t*)(uintptr_t)start;
  frame_width = width;
  frame_height = height;
  const size_t pixel_count = (size_t)width * (size_t)height;
  for (size_t i = 0; i < pixel_count; ++i) frame_pixels[i] = kOpaqueBlack;
  store = (float*)(uintptr_t)(start + frame_bytes);
  particle_count = count;
  float* record = store;
  for (int32_t i = 0; i < count; ++i, record += kFloatsPerParticle)
    FillParticle(record);
  return 1;
}

EXPORT(frame_pointer) uint32_t* frame_pointer(void) { return frame_pixels; }
EXPORT(store_pointer) float* store_pointer(void) { return store; }

// The particles the four-wide path steps: whole groups of four whose start i
// has i + 4 < count, so the last 1 to 4 particles take the remainder path.
EXPORT(four_wide_count) int32_t four_wide_count(void) {
  return particle_count == 0 ? 0 : (particle_count - 1) / 4 * 4;
}

#ifdef PARTICLES_THREADS
// One stack per worker: every instance of the shared-memory module starts
// with the same stack pointer, so a worker moves its own into its region
// (set_stack_pointer, stack_pointer.s) before any other call.
#define kMaxWorkers 64
#define kWorkerStackBytes 16384
static _Alignas(16) unsigned char worker_stacks[kMaxWorkers][kWorkerStackBytes];

// The top of worker |worker|'s stack, or 0 for a worker past the last.
EXPORT(worker_stack_top) uintptr_t worker_stack_top(int32_t worker) {
  if (worker < 0 || worker >= kMaxWorkers) return 0;
  return (uintptr_t)worker_stacks[worker] + kWorkerStackBytes;
}
#endif

// ---- The previous frame. ----

static inline uint32_t FadeByte(uint32_t byte, uint32_t multiplier) {
  return (byte * multiplier) >> 16;
}

// Fades (or clears) rows |row_begin| to |row_end| - 1 of the frame. The
// fade is a function of each byte alone, so any split into rows gives the
// same frame.
static void PrepareRows(int32_t row_begin, int32_t row_end) {
  uint32_t* pixels = frame_pixels + (size_t)row_begin * (size_t)frame_width;
  const size_t pixel_count =
      (size_t)(row_end - row_begin) * (size_t)frame_width;
  const v128_t alpha = wasm_u32x4_splat(kOpaqueBlack);
  size_t i = 0;
  if (!step.keep_trails) {
    for (; i + 4 <= pixel_count; i += 4) wasm_v128_store(pixels + i, alpha);
    for (; i < pixel_count; ++i) pixels[i] = kOpaqueBlack;
    return;
  }
  // 16-bit lanes in memory order: red, green, blue, alpha of two pixels.
  const uint16_t red = step.force > 0.0f ? kFade07 : kFade096;
  const uint16_t blue = step.force > 0.0f ? kFade096 : kFade07;
  const v128_t factors =
      wasm_u16x8_make(red, kFade08, blue, 0, red, kFade08, blue, 0);
  for (; i + 4 <= pixel_count; i += 4) {
    const v128_t bytes = wasm_v128_load(pixels + i);
    const v128_t low = wasm_u16x8_extend_low_u8x16(bytes);
    const v128_t high = wasm_u16x8_extend_high_u8x16(bytes);
    const v128_t low_faded = wasm_u16x8_narrow_i32x4(
        wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(low, factors), 16),
        wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(low, factors), 16));
    const v128_t high_faded = wasm_u16x8_narrow_i32x4(
        wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(high, factors), 16),
        wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(high, factors), 16));
    wasm_v128_store(pixels + i,
                    wasm_v128_or(wasm_u8x16_narrow_i16x8(low_faded, high_faded),
                                 alpha));
  }
  for (; i < pixel_count; ++i) {
    const uint32_t word = pixels[i];
    pixels[i] = kOpaqueBlack | FadeByte(word & 0xFF, red) |
                FadeByte((word >> 8) & 0xFF, kFade08) << 8 |
                FadeByte((word >> 16) & 0xFF, blue) << 16;
  }
}

// ---- The particles. ----

// One wrap correction each way against |size|, lane by lane; untouched
// lanes keep their exact value, -0.0 included.
static inline v128_t Wrap(v128_t pos, v128_t size, v128_t negated_size) {
  pos = wasm_f32x4_sub(pos, wasm_v128_and(wasm_f32x4_ge(pos, size), size));
  return wasm_f32x4_sub(
      pos, wasm_v128_and(wasm_f32x4_lt(pos, wasm_f32x4_splat(0.0f)),
                         negated_size));
}

// The largest float not above size - 1: the clamp limit of a coordinate.
static float LastPixelLimit(int32_t size) {
  float limit = (float)(size - 1);
  if ((double)limit > (double)(size - 1)) {
    union {
      float value;
      uint32_t bits;
    } next = {limit};
    next.bits -= 1;  // the next float toward zero; limit is positive here
    limit = next.value;
  }
  return limit;
}

// Rows of the 4x4 matrix |a|..|d| become its columns.
#define TRANSPOSE4(a, b, c, d)                                   \
  do {                                                           \
    const v128_t t0 = wasm_i32x4_shuffle(a, b, 0, 4, 1, 5);      \
    const v128_t t1 = wasm_i32x4_shuffle(a, b, 2, 6, 3, 7);      \
    const v128_t t2 = wasm_i32x4_shuffle(c, d, 0, 4, 1, 5);      \
    const v128_t t3 = wasm_i32x4_shuffle(c, d, 2, 6, 3, 7);      \
    a = wasm_i32x4_shuffle(t0, t2, 0, 1, 4, 5);                  \
    b = wasm_i32x4_shuffle(t0, t2, 2, 3, 6, 7);                  \
    c = wasm_i32x4_shuffle(t1, t3, 0, 1, 4, 5);                  \
    d = wasm_i32x4_shuffle(t1, t3, 2, 3, 6, 7);                  \
  } while (0)

struct GroupConstants {
  v128_t cx, cy, force, width, height, negated_width, negated_height;
  v128_t last_column, last_row, damping, row_words;
};

// Steps the four particles at |records| in single precision, then draws
// them lane by lane so that a later particle overwrites an earlier one.
static inline void StepGroupOfFour(float* records,
                                   const struct GroupConstants* k) {
  v128_t x = wasm_v128_load(records);
  v128_t y = wasm_v128_load(records + kFloatsPerParticle);
  v128_t vx = wasm_v128_load(records + 2 * kFloatsPerParticle);
  v128_t vy = wasm_v128_load(records + 3 * kFloatsPerParticle);
  TRANSPOSE4(x, y, vx, vy);
  v128_t red = wasm_v128_load(records + kFieldRed);
  v128_t green = wasm_v128_load(records + kFloatsPerParticle + kFieldRed);
  v128_t blue = wasm_v128_load(records + 2 * kFloatsPerParticle + kFieldRed);
  v128_t swirl = wasm_v128_load(records + 3 * kFloatsPerParticle + kFieldRed);
  TRANSPOSE4(red, green, blue, swirl);

  const v128_t zero = wasm_f32x4_splat(0.0f);
  const v128_t dx = wasm_f32x4_sub(k->cx, x);
  const v128_t dy = wasm_f32x4_sub(k->cy, y);
  const v128_t d2 = wasm_f32x4_add(wasm_f32x4_mul(dx, dx), wasm_f32x4_mul(dy, dy));
  // A particle on the centre gets no pull instead of an infinite one.
  const v128_t f = wasm_v128_and(wasm_f32x4_ne(d2, zero),
                                 wasm_f32x4_div(k->force, d2));
  const v128_t ax = wasm_f32x4_mul(dx, f);
  const v128_t ay = wasm_f32x4_mul(f, dy);
  const v128_t nvx =
      wasm_f32x4_add(wasm_f32x4_sub(ax, wasm_f32x4_mul(swirl, ay)), vx);
  const v128_t nvy =
      wasm_f32x4_add(wasm_f32x4_add(wasm_f32x4_mul(swirl, ax), ay), vy);
  v128_t nx = Wrap(wasm_f32x4_add(x, nvx), k->width, k->negated_width);
  v128_t ny = Wrap(wasm_f32x4_add(y, nvy), k->height, k->negated_height);

  // pmax(0, p) is p > 0 ? p : 0, which puts NaN at 0; pmin(limit, p) is
  // p < limit ? p : limit. Truncating the clamped value equals clamping the
  // truncated one.
  const v128_t columns = wasm_i32x4_trunc_sat_f32x4(
      wasm_f32x4_pmin(k->last_column, wasm_f32x4_pmax(zero, nx)));
  const v128_t rows = wasm_i32x4_trunc_sat_f32x4(
      wasm_f32x4_pmin(k->last_row, wasm_f32x4_pmax(zero, ny)));
  const v128_t indices =
      wasm_i32x4_add(wasm_i32x4_mul(rows, k->row_words), columns);
  const v128_t colours = wasm_v128_or(
      wasm_v128_or(wasm_i32x4_trunc_sat_f32x4(red),
                   wasm_i32x4_shl(wasm_i32x4_trunc_sat_f32x4(green), 8)),
      wasm_v128_or(wasm_i32x4_shl(wasm_i32x4_trunc_sat_f32x4(blue), 16),
                   wasm_u32x4_splat(kOpaqueBlack)));
  uint32_t* pixels = frame_pixels;
  pixels[wasm_u32x4_extract_lane(indices, 0)] =
      wasm_u32x4_extract_lane(colours, 0);
  pixels[wasm_u32x4_extract_lane(indices, 1)] =
      wasm_u32x4_extract_lane(colours, 1);
  pixels[wasm_u32x4_extract_lane(indices, 2)] =
      wasm_u32x4_extract_lane(colours, 2);
  pixels[wasm_u32x4_extract_lane(indices, 3)] =
      wasm_u32x4_extract_lane(colours, 3);

  v128_t dvx = wasm_f32x4_mul(nvx, k->damping);
  v128_t dvy = wasm_f32x4_mul(nvy, k->damping);
  TRANSPOSE4(nx, ny, dvx, dvy);
  wasm_v128_store(records, nx);
  wasm_v128_store(records + kFloatsPerParticle, ny);
  wasm_v128_store(records + 2 * kFloatsPerParticle, dvx);
  wasm_v128_store(records + 3 * kFloatsPerParticle, dvy);
}

// The pixel column (or row) of |pos| in a view |size| wide: truncated, then
// clamped into the view; NaN gives 0.
static inline int32_t PixelCoordinate(double pos, int32_t size,
                                      double size_real) {
  if (!(pos >= 0.0)) return 0;
  if (pos >= size_real) return size - 1;
  const int32_t coordinate = (int32_t)pos;
  return coordinate < size ? coordinate : size - 1;
}

// One particle in double precision: the remainder path.
static inline void StepParticleInDouble(float* record, double cx, double cy,
                                        double force) {
  const double width_real = frame_width;
  const double height_real = frame_height;
  const double x = record[kFieldX];
  const double y = record[kFieldY];
  const double dx = cx - x;
  const double dy = cy - y;
  const double d2 = dx * dx + dy * dy;
  const double f = d2 == 0.0 ? 0.0 : force / d2;
  const double ax = dx * f;
  const double ay = dy * f;
  const double swirl = record[kFieldSwirl];
  const double nvx = record[kFieldVx] + (ax - swirl * ay);
  const double nvy = record[kFieldVy] + (ay + swirl * ax);
  double nx = x + nvx;
  double ny = y + nvy;
  if (nx >= width_real) nx -= width_real;
  if (nx < 0.0) nx += width_real;
  if (ny >= height_real) ny -= height_real;
  if (ny < 0.0) ny += height_real;
  const int32_t px = PixelCoordinate(nx, frame_width, width_real);
  const int32_t py = PixelCoordinate(ny, frame_height, height_real);
  frame_pixels[(size_t)py * (size_t)frame_width + (size_t)px] =
      kOpaqueBlack | (uint32_t)(int32_t)record[kFieldBlue] << 16 |
      (uint32_t)(int32_t)record[kFieldGreen] << 8 |
      (uint32_t)(int32_t)record[kFieldRed];
  record[kFieldX] = (float)nx;
  record[kFieldY] = (float)ny;
  record[kFieldVx] = (float)(0.96 * nvx);
  record[kFieldVy] = (float)(0.96 * nvy);
}

// ---- One frame. ----

// Draws the centre's jitter and keeps this frame's parameters for
// frame_prepare_rows() and frame_step_particles(). Returns 0 (nothing drawn)
// before particles_setup() has succeeded.
EXPORT(frame_begin)
int32_t frame_begin(float x, float y, float force, int32_t keep_trails) {
  if (frame_pixels == NULL) return 0;
  // Both jitter draws come first; the centre is then rounded to float and
  // both paths use the rounded values.
  step.cx = (float)(x + 16.0 * DrawUnit());
  step.cy = (float)(y + 16.0 * DrawUnit());
  step.force = force;
  step.keep_trails = keep_trails != 0;
  return 1;
}

// Fades or clears rows |row_begin| to |row_end| - 1 (clamped to the frame).
EXPORT(frame_prepare_rows)
void frame_prepare_rows(int32_t row_begin, int32_t row_end) {
  if (row_begin < 0) row_begin = 0;
  if (row_end > frame_height) row_end = frame_height;
  if (frame_pixels == NULL || row_begin >= row_end) return;
  PrepareRows(row_begin, row_end);
}

// Steps and draws particles |begin| to |end| - 1 (clamped to the store):
// the groups of four among them, then those past four_wide_count(). A
// |begin| below four_wide_count() must be a multiple of 4 so that the groups
// are the same as in a whole-store step.
EXPORT(frame_step_particles)
void frame_step_particles(int32_t begin, int32_t end) {
  if (begin < 0) begin = 0;
  if (end > particle_count) end = particle_count;
  if (store == NULL || begin >= end) return;
  const int32_t four_wide = four_wide_count();
  if (begin < four_wide && begin % 4 != 0) return;
  const struct GroupConstants constants = {
      wasm_f32x4_splat(step.cx),
      wasm_f32x4_splat(step.cy),
      wasm_f32x4_splat(step.force),
      wasm_f32x4_splat((float)frame_width),
      wasm_f32x4_splat((float)frame_height),
      wasm_f32x4_splat(-(float)frame_width),
      wasm_f32x4_splat(-(float)frame_height),
      wasm_f32x4_splat(LastPixelLimit(frame_width)),
      wasm_f32x4_splat(LastPixelLimit(frame_height)),
      wasm_f32x4_splat(0.96f),
      wasm_i32x4_splat(frame_width)};
  const int32_t group_end = end < four_wide ? end : four_wide;
  int32_t i = begin;
  float* record = store + (size_t)i * kFloatsPerParticle;
  for (; i + 4 <= group_end; i += 4, record += 4 * kFloatsPerParticle)
    StepGroupOfFour(record, &constants);
  // A chunk that ends inside the groups leaves the rest to the next chunk.
  if (i < four_wide) return;
  for (; i < end; ++i, record += kFloatsPerParticle)
    StepParticleInDouble(record, step.cx, step.cy, step.force);
}

// One whole step on the calling thread, as the SSE2 kernel makes it:
// returns 1.0, or 0.0 (nothing drawn, nothing changed) before setup.
EXPORT(particles_step)
double particles_step(float x, float y, float force, int32_t keep_trails) {
  if (!frame_begin(x, y, force, keep_trails)) return 0.0;
  PrepareRows(0, frame_height);
  frame_step_particles(0, particle_count);
  return 1.0;
}
