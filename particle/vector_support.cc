// Processor check for the wider group steps: the cpuid feature bits, and the
// register state the operating system enables in XCR0 (read with xgetbv).
#include "particle/vector_support.h"

#include <cpuid.h>

#include <cstdint>

namespace particle_pp {
namespace {

// XCR0 bits: SSE and AVX register state; opmask, upper halves of ZMM0-15
// and ZMM16-31.
constexpr uint64_t kXcr0Avx = 0x6;
// Contains the two bits of kXcr0Avx as well: 0x6 | 0xE0 = 0xE6.
constexpr uint64_t kXcr0Avx512 = 0xE6;

// Register 0, chosen through ecx, is XCR0; the result comes back in edx:eax. The instruction
// faults unless the system has enabled it, so Detect() tests the OSXSAVE bit first.
uint64_t ReadXcr0() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return static_cast<uint64_t>(high) << 32 | low;
}

struct Support {
  bool avx2 = false;
  bool avx512 = false;
};

Support Detect() {
  Support support;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return support;
  const bool os_saves_state = (ecx & bit_OSXSAVE) != 0;
  const bool avx = (ecx & bit_AVX) != 0;
  if (!os_saves_state || !avx) return support;
  const uint64_t xcr0 = ReadXcr0();
  // Reuses the four registers, so the bits of leaf 1 were copied out above. If the processor has
  // no leaf 7, both flags stay false.
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return support;
  // Every bit of the mask must be set: an XCR0 of 0x7 passes for AVX2 (0x7 & 0x6 = 0x6) but not
  // for AVX-512 (0x7 & 0xE6 = 0x6).
  support.avx2 = (ebx & bit_AVX2) != 0 && (xcr0 & kXcr0Avx) == kXcr0Avx;
  support.avx512 = support.avx2 && (ebx & bit_AVX512F) != 0 &&
                   (xcr0 & kXcr0Avx512) == kXcr0Avx512;
  return support;
}

const Support& Supported() {
  // Detection runs once, on the first call; the language makes this initialisation safe between
  // threads.
  static const Support support = Detect();
  return support;
}

}  // namespace

bool VectorWidthSupported(VectorWidth width) {
  switch (width) {
    case VectorWidth::kSSE2:
      return true;
    case VectorWidth::kAVX2:
      return Supported().avx2;
    case VectorWidth::kAVX512:
      return Supported().avx512;
  }
  return false;
}

VectorWidth BestVectorWidth() {
  if (Supported().avx512) return VectorWidth::kAVX512;
  if (Supported().avx2) return VectorWidth::kAVX2;
  return VectorWidth::kSSE2;
}

const char* VectorWidthName(VectorWidth width) {
  switch (width) {
    case VectorWidth::kSSE2:
      return "sse2";
    case VectorWidth::kAVX2:
      return "avx2";
    case VectorWidth::kAVX512:
      return "avx512";
  }
  return "sse2";
}

bool ParseVectorWidth(const std::string& text, VectorWidth* width) {
  for (VectorWidth candidate :
       {VectorWidth::kSSE2, VectorWidth::kAVX2, VectorWidth::kAVX512}) {
    // Comparing with VectorWidthName() keeps the accepted texts and the logged names the same.
    if (text == VectorWidthName(candidate)) {
      *width = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace particle_pp
