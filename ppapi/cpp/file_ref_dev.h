// pp::FileRef_Dev: a reference to a file in a browser file system, for
// example the body of a URL response streamed to a file. The browser
// interface behind it, "PPB_FileRef(Dev);0.5", is not offered to modules of
// this system, so every operation takes its missing-interface path: null
// references, undefined values, 0, and PP_ERROR_NOINTERFACE (-6) without
// running the completion callback.
#ifndef PPAPI_CPP_FILE_REF_DEV_H_
#define PPAPI_CPP_FILE_REF_DEV_H_

#include <cstdint>
#include <string>

#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_time.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/var.h"

namespace pp {

// What Query reports about a file.
struct FileInfo_Dev {
  int64_t size;
  int32_t type;
  int32_t system_type;
  PP_Time creation_time;
  PP_Time last_access_time;
  PP_Time last_modified_time;
};

class FileRef_Dev : public Resource {
 public:
  // A null file reference.
  FileRef_Dev() = default;
  // Adds its own reference to |resource|; the caller keeps its own.
  explicit FileRef_Dev(PP_Resource resource) : Resource(resource) {}
  // Takes over the reference to |resource| that the caller holds.
  FileRef_Dev(PassRef, PP_Resource resource);
  // A reference to |path| inside the file system |file_system|.
  FileRef_Dev(const Resource& file_system, const char* path);
  FileRef_Dev(const Resource& file_system, const std::string& path);
  FileRef_Dev(const FileRef_Dev& other) = default;
  FileRef_Dev& operator=(const FileRef_Dev& other) = default;
  ~FileRef_Dev() override = default;

  // The kind of file system the file lives in; 0 when unknown.
  int32_t GetFileSystemType() const;
  Var GetName() const;
  Var GetPath() const;
  FileRef_Dev GetParent() const;

  int32_t MakeDirectory(const CompletionCallback& cc);
  int32_t MakeDirectoryIncludingAncestors(const CompletionCallback& cc);
  // |result_buf| must stay valid until |cc| has run.
  int32_t Query(FileInfo_Dev* result_buf, const CompletionCallback& cc);
  int32_t Touch(PP_Time last_access_time, PP_Time last_modified_time,
                const CompletionCallback& cc);
  int32_t Delete(const CompletionCallback& cc);
  int32_t Rename(const FileRef_Dev& new_file_ref, const CompletionCallback& cc);
};

}  // namespace pp

#endif  // PPAPI_CPP_FILE_REF_DEV_H_
