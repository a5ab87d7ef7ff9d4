/* "PPB_URLRequestInfo;0.2": the description of a URL request. */
#ifndef PPAPI_C_PPB_URL_REQUEST_INFO_H_
#define PPAPI_C_PPB_URL_REQUEST_INFO_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/pp_time.h"
#include "ppapi/c/pp_var.h"

/* Declares the function table for describing a request before it goes to PPB_URLLoader's Open.
   Properties are set one at a time by key, and the body is built up from memory blocks and file
   ranges. */
#define PPB_URLREQUESTINFO_INTERFACE "PPB_URLRequestInfo;0.2"

typedef enum {
  PP_URLREQUESTPROPERTY_URL = 0,
  PP_URLREQUESTPROPERTY_METHOD = 1,
  PP_URLREQUESTPROPERTY_HEADERS = 2,
  PP_URLREQUESTPROPERTY_STREAMTOFILE = 3,
  PP_URLREQUESTPROPERTY_FOLLOWREDIRECTS = 4,
  PP_URLREQUESTPROPERTY_RECORDDOWNLOADPROGRESS = 5,
  PP_URLREQUESTPROPERTY_RECORDUPLOADPROGRESS = 6
} PP_URLRequestProperty;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_URLRequestProperty, 4);

struct PPB_URLRequestInfo {
  PP_Resource (*Create)(PP_Instance instance);
  PP_Bool (*IsURLRequestInfo)(PP_Resource resource);
  /* One entry serves every key because a PP_Var carries its own type: a string var for the URL, a
     bool var for STREAMTOFILE. */
  PP_Bool (*SetProperty)(PP_Resource request, PP_URLRequestProperty property,
                         struct PP_Var value);
  /* The explicit length lets |data| contain zero bytes and go without a terminator. */
  PP_Bool (*AppendDataToBody)(PP_Resource request, const char* data,
                              uint32_t len);
  /* Names a range of the file: offset 100 with 50 bytes covers bytes 100 to 149. */
  PP_Bool (*AppendFileToBody)(PP_Resource request, PP_Resource file_ref,
                              int64_t start_offset, int64_t number_of_bytes,
                              PP_Time expected_last_modified_time);
};

#endif /* PPAPI_C_PPB_URL_REQUEST_INFO_H_ */
