/* The wire identity of a script object: the owning side's 64-bit value for
 * the object, then the owning process's id (signed, sign-extended from 32
 * bits). 16 bytes, little-endian on the wire. */
#ifndef PPAPI_C_OBJECT_REF_H_
#define PPAPI_C_OBJECT_REF_H_

#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"

struct ObjectRef {
  uint64_t object_id;
  int64_t pid;
};
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(ObjectRef, 16);

#endif /* PPAPI_C_OBJECT_REF_H_ */
