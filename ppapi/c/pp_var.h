/* A script value: a 32-bit type, 4 bytes of padding and an 8-byte value, 16
 * bytes in every build. Strings and objects hold the 64-bit id of a record
 * kept by the module's var interface. */
#ifndef PPAPI_C_PP_VAR_H_
#define PPAPI_C_PP_VAR_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"

typedef enum {
  PP_VARTYPE_UNDEFINED = 0,
  PP_VARTYPE_NULL = 1,
  PP_VARTYPE_BOOL = 2,
  PP_VARTYPE_INT32 = 3,
  PP_VARTYPE_DOUBLE = 4,
  PP_VARTYPE_STRING = 5,
  PP_VARTYPE_OBJECT = 6
} PP_VarType;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_VarType, 4);

union PP_VarValue {
  PP_Bool as_bool;
  int32_t as_int;
  double as_double;
  /* The id of a string or object record; the record's address,
   * sign-extended to 64 bits. */
  int64_t as_id;
};

struct PP_Var {
  PP_VarType type;
  /* Carries no information; never set or read by the var operations. */
  int32_t padding;
  union PP_VarValue value;
};
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_Var, 16);

#ifdef __cplusplus
/* The undefined var: all 16 bytes zero. */
inline PP_Var PP_MakeUndefined() {
  PP_Var result;
  result.type = PP_VARTYPE_UNDEFINED;
  result.padding = 0;
  result.value.as_id = 0;
  return result;
}

inline PP_Var PP_MakeNull() {
  PP_Var result = PP_MakeUndefined();
  result.type = PP_VARTYPE_NULL;
  return result;
}

inline PP_Var PP_MakeBool(PP_Bool value) {
  PP_Var result = PP_MakeUndefined();
  result.type = PP_VARTYPE_BOOL;
  result.value.as_bool = value;
  return result;
}

inline PP_Var PP_MakeInt32(int32_t value) {
  PP_Var result = PP_MakeUndefined();
  result.type = PP_VARTYPE_INT32;
  result.value.as_int = value;
  return result;
}

inline PP_Var PP_MakeDouble(double value) {
  PP_Var result = PP_MakeUndefined();
  result.type = PP_VARTYPE_DOUBLE;
  result.value.as_double = value;
  return result;
}
#endif

#endif /* PPAPI_C_PP_VAR_H_ */
