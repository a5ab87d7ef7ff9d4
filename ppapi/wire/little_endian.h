// Little-endian loads and stores of 32- and 64-bit fields in byte buffers,
// the byte order of every integer that crosses between module and host.
// Byte by byte, so neither alignment nor the machine's own order matters.
#ifndef PPAPI_WIRE_LITTLE_ENDIAN_H_
#define PPAPI_WIRE_LITTLE_ENDIAN_H_

#include <cstdint>

namespace ppapi_wire {

inline void StoreLE32(char* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

inline void StoreLE64(char* bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

inline uint32_t LoadLE32(const char* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

inline uint64_t LoadLE64(const char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

}  // namespace ppapi_wire

#endif  // PPAPI_WIRE_LITTLE_ENDIAN_H_
