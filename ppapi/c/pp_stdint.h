/* Fixed-width integers and the boolean type for the plain interface headers,
 * usable from C and C++ alike. */
#ifndef PPAPI_C_PP_STDINT_H_
#define PPAPI_C_PP_STDINT_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#endif /* PPAPI_C_PP_STDINT_H_ */
