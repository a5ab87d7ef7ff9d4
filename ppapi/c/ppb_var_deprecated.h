/* "PPB_Var(Deprecated);0.3", the var interface, and PPP_Class_Deprecated,
 * the nine-entry class table through which a script object is served. */
#ifndef PPAPI_C_PPB_VAR_DEPRECATED_H_
#define PPAPI_C_PPB_VAR_DEPRECATED_H_

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_module.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/pp_var.h"

#define PPB_VAR_DEPRECATED_INTERFACE "PPB_Var(Deprecated);0.3"

/* Each entry receives the object's data first. A result var's reference
 * passes to the caller. */
struct PPP_Class_Deprecated {
  bool (*HasProperty)(void* object, struct PP_Var name,
                      struct PP_Var* exception);
  bool (*HasMethod)(void* object, struct PP_Var name, struct PP_Var* exception);
  struct PP_Var (*GetProperty)(void* object, struct PP_Var name,
                               struct PP_Var* exception);
  void (*GetAllPropertyNames)(void* object, uint32_t* property_count,
                              struct PP_Var** properties,
                              struct PP_Var* exception);
  void (*SetProperty)(void* object, struct PP_Var name, struct PP_Var value,
                      struct PP_Var* exception);
  void (*RemoveProperty)(void* object, struct PP_Var name,
                         struct PP_Var* exception);
  struct PP_Var (*Call)(void* object, struct PP_Var method_name, uint32_t argc,
                        struct PP_Var* argv, struct PP_Var* exception);
  struct PP_Var (*Construct)(void* object, uint32_t argc, struct PP_Var* argv,
                             struct PP_Var* exception);
  void (*Deallocate)(void* object);
};

struct PPB_Var_Deprecated {
  void (*AddRef)(struct PP_Var var);
  void (*Release)(struct PP_Var var);
  /* A new string var holding a copy of |len| bytes; the caller owns it. */
  struct PP_Var (*VarFromUtf8)(PP_Module module, const char* data,
                               uint32_t len);
  /* The bytes of a string var (valid while a reference is held) and their
   * count; null and 0 for any other var. */
  const char* (*VarToUtf8)(struct PP_Var var, uint32_t* len);
  bool (*HasProperty)(struct PP_Var object, struct PP_Var name,
                      struct PP_Var* exception);
  bool (*HasMethod)(struct PP_Var object, struct PP_Var name,
                    struct PP_Var* exception);
  struct PP_Var (*GetProperty)(struct PP_Var object, struct PP_Var name,
                               struct PP_Var* exception);
  void (*GetAllPropertyNames)(struct PP_Var object, uint32_t* property_count,
                              struct PP_Var** properties,
                              struct PP_Var* exception);
  void (*SetProperty)(struct PP_Var object, struct PP_Var name,
                      struct PP_Var value, struct PP_Var* exception);
  void (*RemoveProperty)(struct PP_Var object, struct PP_Var name,
                         struct PP_Var* exception);
  struct PP_Var (*Call)(struct PP_Var object, struct PP_Var method_name,
                        uint32_t argc, struct PP_Var* argv,
                        struct PP_Var* exception);
  struct PP_Var (*Construct)(struct PP_Var object, uint32_t argc,
                             struct PP_Var* argv, struct PP_Var* exception);
  /* True when |var| is an object of |object_class|; its data goes to
   * |object_data| (null otherwise). */
  bool (*IsInstanceOf)(struct PP_Var var,
                       const struct PPP_Class_Deprecated* object_class,
                       void** object_data);
  struct PP_Var (*CreateObject)(PP_Instance instance,
                                const struct PPP_Class_Deprecated* object_class,
                                void* object_data);
  struct PP_Var (*CreateObjectWithModuleDeprecated)(
      PP_Module module, const struct PPP_Class_Deprecated* object_class,
      void* object_data);
};

#endif /* PPAPI_C_PPB_VAR_DEPRECATED_H_ */
