// pp::FileRef_Dev: forwards to the browser's "PPB_FileRef(Dev);0.5" when it
// is offered. The table layout lives here because no other code of the
// module uses that interface.
#include "ppapi/cpp/file_ref_dev.h"

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/pp_var.h"
#include "ppapi/cpp/interface_cache.h"

namespace pp {
namespace {

// Operations fetch the browser's function table through one shared cache, then pass on this
// object's handle and the arguments; without a table they return a fixed neutral answer. New
// handles and vars from the browser arrive with a reference that the wrappers take over without
// adding another. The asynchronous operations return the browser's code unchanged and leave
// running the callback to the browser.
constexpr const char kFileRefDevInterfaceName[] = "PPB_FileRef(Dev);0.5";

// Functions are reached by their position in the browser's table, so the order and signatures here
// must match it exactly. IsFileRef is not called below but has to hold its place: without it,
// every later call would land on the wrong function.
struct PPB_FileRef_Dev {
  PP_Resource (*Create)(PP_Resource file_system, const char* path);
  PP_Bool (*IsFileRef)(PP_Resource resource);
  int32_t (*GetFileSystemType)(PP_Resource file_ref);
  PP_Var (*GetName)(PP_Resource file_ref);
  PP_Var (*GetPath)(PP_Resource file_ref);
  PP_Resource (*GetParent)(PP_Resource file_ref);
  int32_t (*MakeDirectory)(PP_Resource directory_ref, PP_Bool make_ancestors,
                           PP_CompletionCallback callback);
  int32_t (*Query)(PP_Resource file_ref, FileInfo_Dev* info,
                   PP_CompletionCallback callback);
  int32_t (*Touch)(PP_Resource file_ref, PP_Time last_access_time,
                   PP_Time last_modified_time, PP_CompletionCallback callback);
  int32_t (*Delete)(PP_Resource file_ref, PP_CompletionCallback callback);
  int32_t (*Rename)(PP_Resource file_ref, PP_Resource new_file_ref,
                    PP_CompletionCallback callback);
};

internal::InterfaceCache g_file_ref_interface(kFileRefDevInterfaceName);

// The struct named here and the string given to the cache must describe the same interface; the
// compiler cannot check one against the other.
const PPB_FileRef_Dev* FileRefInterface() {
  return g_file_ref_interface.GetAs<PPB_FileRef_Dev>();
}

}  // namespace

// The PassRef tag only selects this overload, which keeps the caller's reference; the constructor
// without it adds a new one. No table is needed here.
FileRef_Dev::FileRef_Dev(PassRef, PP_Resource resource) {
  PassRefFromConstructor(resource);
}

FileRef_Dev::FileRef_Dev(const Resource& file_system, const char* path) {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return;
  PassRefFromConstructor(browser->Create(file_system.pp_resource(), path));
}

// The browser gets no length, so a path that contains a null character ends there.
FileRef_Dev::FileRef_Dev(const Resource& file_system, const std::string& path)
    : FileRef_Dev(file_system, path.c_str()) {}

int32_t FileRef_Dev::GetFileSystemType() const {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return 0;
  return browser->GetFileSystemType(pp_resource());
}

Var FileRef_Dev::GetName() const {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return Var();
  return Var(Var::AdoptRef(), browser->GetName(pp_resource()));
}

Var FileRef_Dev::GetPath() const {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return Var();
  return Var(Var::AdoptRef(), browser->GetPath(pp_resource()));
}

FileRef_Dev FileRef_Dev::GetParent() const {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return FileRef_Dev();
  // Adopts the reference that came with the parent. The constructor without PassRef would add a
  // second one that nobody gives back.
  return FileRef_Dev(PassRef(), browser->GetParent(pp_resource()));
}

int32_t FileRef_Dev::MakeDirectory(const CompletionCallback& cc) {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  // The callback does not run on this path, so a caller that allocated user data for it must free
  // that data when it sees this result.
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  // PP_FALSE is the only difference from the variant below, which asks for the ancestors to be
  // made too.
  return browser->MakeDirectory(pp_resource(), PP_FALSE,
                                cc.pp_completion_callback());
}

int32_t FileRef_Dev::MakeDirectoryIncludingAncestors(
    const CompletionCallback& cc) {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  return browser->MakeDirectory(pp_resource(), PP_TRUE,
                                cc.pp_completion_callback());
}

int32_t FileRef_Dev::Query(FileInfo_Dev* result_buf,
                           const CompletionCallback& cc) {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  // The browser gets the caller's own pointer, not a copy. A buffer on the stack of a function
  // that returns before the callback runs would be written to after its lifetime.
  return browser->Query(pp_resource(), result_buf, cc.pp_completion_callback());
}

int32_t FileRef_Dev::Touch(PP_Time last_access_time, PP_Time last_modified_time,
                           const CompletionCallback& cc) {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  return browser->Touch(pp_resource(), last_access_time, last_modified_time,
                        cc.pp_completion_callback());
}

int32_t FileRef_Dev::Delete(const CompletionCallback& cc) {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  return browser->Delete(pp_resource(), cc.pp_completion_callback());
}

int32_t FileRef_Dev::Rename(const FileRef_Dev& new_file_ref,
                            const CompletionCallback& cc) {
  const PPB_FileRef_Dev* browser = FileRefInterface();
  if (browser == nullptr) return PP_ERROR_NOINTERFACE;
  // Only the two handles are passed on. This object keeps its own handle and does not become
  // |new_file_ref|.
  return browser->Rename(pp_resource(), new_file_ref.pp_resource(),
                         cc.pp_completion_callback());
}

}  // namespace pp
