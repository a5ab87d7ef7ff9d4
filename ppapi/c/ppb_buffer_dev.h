/* "PPB_Buffer(Dev);0.4": plain byte buffers. */
#ifndef PPAPI_C_PPB_BUFFER_DEV_H_
#define PPAPI_C_PPB_BUFFER_DEV_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_module.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"

/* Declares the function table for making a byte buffer of a given size, querying it and mapping
   it. Create takes a module handle, where the audio and image tables take an instance. */
#define PPB_BUFFER_DEV_INTERFACE "PPB_Buffer(Dev);0.4"

struct PPB_Buffer_Dev {
  PP_Resource (*Create)(PP_Module module, uint32_t size_in_bytes);
  PP_Bool (*IsBuffer)(PP_Resource resource);
  PP_Bool (*Describe)(PP_Resource resource, uint32_t* size_in_bytes);
  void* (*Map)(PP_Resource resource);
  void (*Unmap)(PP_Resource resource);
};

#endif /* PPAPI_C_PPB_BUFFER_DEV_H_ */
