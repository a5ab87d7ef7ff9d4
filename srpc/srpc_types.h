// SRPC vocabulary: the typed argument record, argument vectors, type letters,
// result codes with their texts, and the debug formatter of one value.
//
// The first 16 bytes of an SrpcArg are exactly its wire form (tag, reserved,
// value; little-endian), so the framing layer sends and receives fixed parts
// straight from and into records. Payload buffers (`data` of arrays and
// strings) are plain malloc() memory wherever SRPC allocates or frees them.
#ifndef SRPC_SRPC_TYPES_H_
#define SRPC_SRPC_TYPES_H_

#include <cstddef>
#include <cstdint>

namespace vesk {

// Type letters, stored in SrpcArg::tag as their character codes. Only the
// ten letters b C d D h i I l L s may appear in a call; 'o' and 'X' are known
// to PrintArg only.
constexpr uint32_t kArgBool = 'b';         // value.b: 0 or 1
constexpr uint32_t kArgCharArray = 'C';    // value.count bytes at data
constexpr uint32_t kArgDouble = 'd';       // value.d
constexpr uint32_t kArgDoubleArray = 'D';  // value.count doubles at data
constexpr uint32_t kArgHandle = 'h';       // value.h: a descriptor number
constexpr uint32_t kArgInt = 'i';          // value.i
constexpr uint32_t kArgIntArray = 'I';     // value.count int32s at data
constexpr uint32_t kArgLong = 'l';         // value.l
constexpr uint32_t kArgLongArray = 'L';    // value.count int64s at data
constexpr uint32_t kArgString = 's';       // NUL-terminated text at data;
                                           // value.count = strlen + 1
constexpr uint32_t kArgObject = 'o';       // debug output only
constexpr uint32_t kArgNone = 'X';         // debug output only

// Records before the NULL terminator of an argument vector.
constexpr uint32_t VESK_SRPC_MAX_ARGS = 128;
// Slots of a receiving-side vector (records plus the terminator).
constexpr uint32_t kArgSlots = VESK_SRPC_MAX_ARGS + 1;

// The largest number of bytes that one received message may make us
// allocate (result buffers from the caller's templates plus input payloads,
// or a response's string results). A peer's request over it is treated like
// a failed allocation: dropped without a response. A response over it fails
// the call with SRPC_INTERNAL_ERROR.
constexpr uint32_t kSrpcMaxMessageAllocation = 64u << 20;  // 64 MiB

// The 8-byte value of a record. For the 32-bit kinds (b, i, h and the counts
// of C, D, I, L, s) only the low four bytes mean anything and the high four
// bytes stay zero.
union SrpcValue {
  int32_t b;       // 'b'
  int32_t i;       // 'i'
  int32_t h;       // 'h': descriptor number
  uint32_t count;  // 'C' 'D' 'I' 'L': elements; 's': bytes including NUL
  int64_t l;       // 'l'
  double d;        // 'd'
  uint64_t raw;    // all eight bytes
};

// One argument or result. A fresh record is zero-filled (InitArg).
struct SrpcArg {
  uint32_t tag;       // type letter; 0 in a fresh record
  uint32_t reserved;  // sent as 0, never read
  SrpcValue value;
  // Array elements, string characters or object pointer; none for scalars.
  // Ownership: see AllocArgVector / AllocArgs.
  void* data;
};

static_assert(offsetof(SrpcArg, value) == 8, "fixed part is the wire form");
static_assert(offsetof(SrpcArg, data) == 16, "fixed part is 16 bytes");

// Size of the wire form of one value or template.
constexpr uint32_t kArgFixedSize = 16;

// A NULL-terminated array of pointers to records, at most
// VESK_SRPC_MAX_ARGS records before the terminator.
using ArgVector = SrpcArg**;

// VeskSrpcError: the result of an SRPC call (a 32-bit value on the wire).
enum VeskSrpcError : uint32_t {
  SRPC_OK = 256,
  SRPC_BREAK = 257,
  SRPC_MESSAGE_TRUNCATED = 258,
  SRPC_NO_MEMORY = 259,
  SRPC_PROTOCOL_MISMATCH = 260,
  SRPC_BAD_RPC_NUMBER = 261,
  SRPC_BAD_ARG_TYPE = 262,
  SRPC_TOO_FEW_ARGS = 263,
  SRPC_TOO_MANY_ARGS = 264,
  SRPC_IN_TYPE_MISMATCH = 265,
  SRPC_OUT_TYPE_MISMATCH = 266,
  SRPC_INTERNAL_ERROR = 267,
  SRPC_APP_ERROR = 268,
};

// The static text of a code; "Unrecognized VeskSrpcError value" for any
// value outside 256..268. Never fails.
const char* VeskSrpcErrorString(uint32_t code);

// Zero-fills one record.
void InitArg(SrpcArg* arg);

// A vector of n zeroed records (one block) and n + 1 pointers, the last one
// NULL. Returns nullptr when n > VESK_SRPC_MAX_ARGS or memory runs out
// (nothing stays allocated). The caller owns the payloads it puts in `data`.
ArgVector AllocArgVector(uint32_t n);
// Frees the records and the pointer array of an AllocArgVector() vector;
// never touches payloads. Accepts nullptr.
void FreeArgVector(ArgVector vector);

// Receiving-side vectors on a caller-provided array of kArgSlots slots: sets
// slots 0..n to NULL and, for n > 0, points slots 0..n-1 at one zeroed block
// of n records. False when n > VESK_SRPC_MAX_ARGS, on size overflow or when
// memory runs out; the slots are then all NULL.
bool AllocArgs(SrpcArg** slots, uint32_t n);
// Frees every C, D, I, L and s payload (with free()) of the records before
// the first NULL slot, clears the slots and frees the record block.
void FreeArgs(SrpcArg** slots);

// Element size of a letter: C 1, D 8, I 4, L 8, s 1; 0 for every other
// letter (which then carries no payload).
uint32_t ArgElementSize(uint32_t letter);

// True for the ten letters that may appear in a call.
bool IsCallLetter(uint32_t letter);

// Number of records before the first NULL slot, at most VESK_SRPC_MAX_ARGS.
// nullptr counts as 0.
uint32_t ArgVectorCount(const ArgVector vector);

// Debug formatter: when SRPC debug output is on, writes the record's debug
// form (for example C(3,abc) or D(2,1.500000,2.000000)) to standard output
// and flushes; otherwise does nothing. Unknown tags print nothing.
void PrintArg(const SrpcArg* arg);

}  // namespace vesk

#endif  // SRPC_SRPC_TYPES_H_
