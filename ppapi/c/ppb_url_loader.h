/* "PPB_URLLoader;0.1": loading a URL and reading its response body. */
#ifndef PPAPI_C_PPB_URL_LOADER_H_
#define PPAPI_C_PPB_URL_LOADER_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"

/* Declares the function table that drives one load through a loader handle. Open takes a request
   built through PPB_URLRequestInfo, and GetResponseInfo gives a handle to use with
   PPB_URLResponseInfo. The entries that take a completion callback may deliver their outcome after
   the call has returned. */
#define PPB_URLLOADER_INTERFACE "PPB_URLLoader;0.1"

struct PPB_URLLoader {
  PP_Resource (*Create)(PP_Instance instance);
  PP_Bool (*IsURLLoader)(PP_Resource resource);
  int32_t (*Open)(PP_Resource loader, PP_Resource request_info,
                  struct PP_CompletionCallback callback);
  int32_t (*FollowRedirect)(PP_Resource loader,
                            struct PP_CompletionCallback callback);
  PP_Bool (*GetUploadProgress)(PP_Resource loader, int64_t* bytes_sent,
                               int64_t* total_bytes_to_be_sent);
  /* The totals are 64-bit because a body can exceed 2147483647 bytes, the most that one
     ReadResponseBody call can ask for. */
  PP_Bool (*GetDownloadProgress)(PP_Resource loader, int64_t* bytes_received,
                                 int64_t* total_bytes_to_be_received);
  PP_Resource (*GetResponseInfo)(PP_Resource loader);
  /* |buffer| must stay valid until |callback| has run. */
  int32_t (*ReadResponseBody)(PP_Resource loader, void* buffer,
                              int32_t bytes_to_read,
                              struct PP_CompletionCallback callback);
  /* Belongs to loads whose request set PP_URLREQUESTPROPERTY_STREAMTOFILE. */
  int32_t (*FinishStreamingToFile)(PP_Resource loader,
                                   struct PP_CompletionCallback callback);
  void (*Close)(PP_Resource loader);
};

#endif /* PPAPI_C_PPB_URL_LOADER_H_ */
