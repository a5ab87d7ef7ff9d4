// Which vector widths this processor and its operating system support, and
// the choice of width for a step: the best supported one, or a forced one
// when it is supported.
#ifndef PARTICLE_VECTOR_SUPPORT_H_
#define PARTICLE_VECTOR_SUPPORT_H_

#include <string>

#include "particle/vector_step.h"

namespace particle_pp {

// True when the processor has the instructions of |width| and the operating
// system saves the registers they use (cpuid, then xgetbv). SSE2 is always
// supported: both build flavours require it.
bool VectorWidthSupported(VectorWidth width);

// The widest supported width.
VectorWidth BestVectorWidth();

// "sse2", "avx2" or "avx512".
const char* VectorWidthName(VectorWidth width);

// Parses "sse2", "avx2" or "avx512" into |width|; false for anything else.
bool ParseVectorWidth(const std::string& text, VectorWidth* width);

}  // namespace particle_pp

#endif  // PARTICLE_VECTOR_SUPPORT_H_
