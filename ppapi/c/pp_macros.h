/* Small helpers shared by the plain interface headers: compile-time size
 * checks that keep every record at its fixed wire and memory size in both the
 * 64-bit and the 32-bit build. */
#ifndef PPAPI_C_PP_MACROS_H_
#define PPAPI_C_PP_MACROS_H_

#ifdef __cplusplus
#define PP_COMPILE_ASSERT_SIZE_IN_BYTES(NAME, SIZE) \
  static_assert(sizeof(NAME) == (SIZE), #NAME " has the wrong size")
#else
#define PP_COMPILE_ASSERT_SIZE_IN_BYTES(NAME, SIZE) \
  _Static_assert(sizeof(NAME) == (SIZE), #NAME " has the wrong size")
#endif

#define PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(NAME, SIZE) \
  PP_COMPILE_ASSERT_SIZE_IN_BYTES(struct NAME, SIZE)

#endif /* PPAPI_C_PP_MACROS_H_ */
