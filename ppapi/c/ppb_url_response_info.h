/* "PPB_URLResponseInfo;0.1": the properties of a URL response. */
#ifndef PPAPI_C_PPB_URL_RESPONSE_INFO_H_
#define PPAPI_C_PPB_URL_RESPONSE_INFO_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_var.h"

/* Declares the function table that reads a response, whose handle comes from PPB_URLLoader's
   GetResponseInfo. */
#define PPB_URLRESPONSEINFO_INTERFACE "PPB_URLResponseInfo;0.1"

/* Numbered independently of PP_URLRequestProperty: 3 is the status code here but STREAMTOFILE
   there, so the two sets of keys must not be mixed. */
typedef enum {
  PP_URLRESPONSEPROPERTY_URL = 0,
  PP_URLRESPONSEPROPERTY_REDIRECTURL = 1,
  PP_URLRESPONSEPROPERTY_REDIRECTMETHOD = 2,
  PP_URLRESPONSEPROPERTY_STATUSCODE = 3,
  PP_URLRESPONSEPROPERTY_STATUSLINE = 4,
  PP_URLRESPONSEPROPERTY_HEADERS = 5
} PP_URLResponseProperty;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_URLResponseProperty, 4);

struct PPB_URLResponseInfo {
  PP_Bool (*IsURLResponseInfo)(PP_Resource resource);
  /* The property's value; the caller owns it. */
  struct PP_Var (*GetProperty)(PP_Resource response,
                               PP_URLResponseProperty property);
  /* Gives the body as a file resource instead of bytes, for loads streamed to a file. */
  PP_Resource (*GetBodyAsFileRef)(PP_Resource response);
};

#endif /* PPAPI_C_PPB_URL_RESPONSE_INFO_H_ */
