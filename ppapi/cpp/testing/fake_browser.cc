// The fake browser's tables and state.
#include "ppapi/cpp/testing/fake_browser.h"

#include <cstdlib>
#include <cstring>

#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppp.h"
#include "ppapi/cpp/interface_cache.h"

namespace pp_testing {
namespace {

FakeBrowser* g_current = nullptr;

FakeBrowser* B() { return g_current; }

// --- core ---

void AddRefResource(PP_Resource resource) {
  auto found = B()->resource_refs.find(resource);
  if (found == B()->resource_refs.end() || found->second <= 0) {
    ++B()->bad_resource_calls;
    return;
  }
  ++found->second;
}

void ReleaseResource(PP_Resource resource) {
  auto found = B()->resource_refs.find(resource);
  if (found == B()->resource_refs.end() || found->second <= 0) {
    ++B()->bad_resource_calls;
    return;
  }
  --found->second;
}

void* MemAlloc(uint32_t num_bytes) {
  if (B()->mem_alloc_fails) return nullptr;
  void* block = std::malloc(num_bytes == 0 ? 1 : num_bytes);
  if (block != nullptr) ++B()->mem_blocks;
  return block;
}

void MemFree(void* ptr) {
  if (ptr == nullptr) return;
  --B()->mem_blocks;
  std::free(ptr);
}

PP_Time GetTime() { return 0.0; }
void CallOnMainThread(int32_t, PP_CompletionCallback, int32_t) {}
PP_Bool IsMainThread() { return PP_TRUE; }

const PPB_Core kCore = {&AddRefResource,   &ReleaseResource, &MemAlloc,
                        &MemFree,          &GetTime,         &GetTime,
                        &CallOnMainThread, &IsMainThread};

// --- var ---

PP_Var IdVar(PP_VarType type, const void* record) {
  PP_Var var = PP_MakeUndefined();
  var.type = type;
  var.value.as_id = static_cast<int64_t>(reinterpret_cast<intptr_t>(record));
  return var;
}

void VarAddRef(PP_Var var) {
  if (FakeStringRecord* s = B()->StringRecord(var)) {
    if (s->ref_count <= 0) ++B()->bad_var_calls;
    ++s->ref_count;
  } else if (FakeObjectRecord* o = B()->ObjectRecord(var)) {
    if (o->ref_count <= 0) ++B()->bad_var_calls;
    ++o->ref_count;
  }
}

void VarRelease(PP_Var var) {
  if (FakeStringRecord* s = B()->StringRecord(var)) {
    if (s->ref_count <= 0) {
      ++B()->bad_var_calls;
      return;
    }
    --s->ref_count;
  } else if (FakeObjectRecord* o = B()->ObjectRecord(var)) {
    if (o->ref_count <= 0) {
      ++B()->bad_var_calls;
      return;
    }
    if (--o->ref_count == 0) {
      ++o->deallocations;
      if (o->object_class != nullptr && o->object_class->Deallocate != nullptr)
        o->object_class->Deallocate(o->object_data);
    }
  }
}

PP_Var VarFromUtf8(PP_Module, const char* data, uint32_t len) {
  return B()->MakeString(std::string(data, len));
}

const char* VarToUtf8(PP_Var var, uint32_t* len) {
  FakeStringRecord* s = B()->StringRecord(var);
  if (s == nullptr) {
    *len = 0;
    return nullptr;
  }
  *len = static_cast<uint32_t>(s->value.size());
  return s->value.c_str();
}

// Object entries dispatch to the record's class, as the module's own var
// interface does; a var that is not a live object gives the default.
const PPP_Class_Deprecated* ClassOf(PP_Var object, void** data) {
  FakeObjectRecord* o = B()->ObjectRecord(object);
  if (o == nullptr || o->ref_count <= 0 || o->object_class == nullptr) {
    return nullptr;
  }
  *data = o->object_data;
  return o->object_class;
}

bool HasProperty(PP_Var object, PP_Var name, PP_Var* exception) {
  void* data;
  const PPP_Class_Deprecated* c = ClassOf(object, &data);
  return c != nullptr && c->HasProperty(data, name, exception);
}

bool HasMethod(PP_Var object, PP_Var name, PP_Var* exception) {
  void* data;
  const PPP_Class_Deprecated* c = ClassOf(object, &data);
  return c != nullptr && c->HasMethod(data, name, exception);
}

PP_Var GetProperty(PP_Var object, PP_Var name, PP_Var* exception) {
  void* data;
  const PPP_Class_Deprecated* c = ClassOf(object, &data);
  if (c == nullptr) return PP_MakeUndefined();
  return c->GetProperty(data, name, exception);
}

void GetAllPropertyNames(PP_Var object, uint32_t* count, PP_Var** properties,
                         PP_Var* exception) {
  void* data;
  const PPP_Class_Deprecated* c = ClassOf(object, &data);
  if (c != nullptr) c->GetAllPropertyNames(data, count, properties, exception);
}

void SetProperty(PP_Var object, PP_Var name, PP_Var value, PP_Var* exception) {
  void* data;
  const PPP_Class_Deprecated* c = ClassOf(object, &data);
  if (c != nullptr) c->SetProperty(data, name, value, exception);
}

void RemoveProperty(PP_Var object, PP_Var name, PP_Var* exception) {
  void* data;
  const PPP_Class_Deprecated* c = ClassOf(object, &data);
  if (c != nullptr) c->RemoveProperty(data, name, exception);
}

PP_Var Call(PP_Var object, PP_Var method_name, uint32_t argc, PP_Var* argv,
            PP_Var* exception) {
  void* data;
  const PPP_Class_Deprecated* c = ClassOf(object, &data);
  if (c == nullptr) return PP_MakeUndefined();
  return c->Call(data, method_name, argc, argv, exception);
}

PP_Var Construct(PP_Var object, uint32_t argc, PP_Var* argv,
                 PP_Var* exception) {
  void* data;
  const PPP_Class_Deprecated* c = ClassOf(object, &data);
  if (c == nullptr) return PP_MakeUndefined();
  return c->Construct(data, argc, argv, exception);
}

bool IsInstanceOf(PP_Var var, const PPP_Class_Deprecated* object_class,
                  void** object_data) {
  *object_data = nullptr;
  FakeObjectRecord* o = B()->ObjectRecord(var);
  if (o == nullptr || o->object_class != object_class) return false;
  *object_data = o->object_data;
  return true;
}

PP_Var CreateObject(PP_Instance, const PPP_Class_Deprecated* object_class,
                    void* object_data) {
  auto record = std::make_unique<FakeObjectRecord>();
  record->object_class = object_class;
  record->object_data = object_data;
  PP_Var var = IdVar(PP_VARTYPE_OBJECT, record.get());
  B()->objects.push_back(std::move(record));
  return var;
}

PP_Var CreateObjectWithModule(PP_Module, const PPP_Class_Deprecated* c,
                              void* data) {
  return CreateObject(0, c, data);
}

const PPB_Var_Deprecated kVar = {&VarAddRef,
                                 &VarRelease,
                                 &VarFromUtf8,
                                 &VarToUtf8,
                                 &HasProperty,
                                 &HasMethod,
                                 &GetProperty,
                                 &GetAllPropertyNames,
                                 &SetProperty,
                                 &RemoveProperty,
                                 &Call,
                                 &Construct,
                                 &IsInstanceOf,
                                 &CreateObject,
                                 &CreateObjectWithModule};

// --- graphics 2D ---

PP_Resource NewResource() {
  PP_Resource resource = B()->next_resource++;
  B()->resource_refs[resource] = 1;
  return resource;
}

PP_Resource G2Create(PP_Instance, const PP_Size* size, PP_Bool) {
  if (size->width <= 0 || size->height <= 0) return 0;
  PP_Resource resource = NewResource();
  B()->graphics[resource] = *size;
  return resource;
}

PP_Bool IsGraphics2D(PP_Resource resource) {
  return PP_FromBool(B()->graphics.count(resource) != 0);
}

PP_Bool G2Describe(PP_Resource resource, PP_Size* size, PP_Bool* opaque) {
  auto found = B()->graphics.find(resource);
  if (found == B()->graphics.end()) return PP_FALSE;
  *size = found->second;
  *opaque = PP_FALSE;
  return PP_TRUE;
}

void PaintImageData(PP_Resource graphics, PP_Resource image,
                    const PP_Point* top_left, const PP_Rect* src_rect) {
  B()->paints.push_back({graphics, image, *top_left, src_rect != nullptr});
}

void Scroll(PP_Resource, const PP_Rect*, const PP_Point*) {}

void ReplaceContents(PP_Resource, PP_Resource) {}

int32_t Flush(PP_Resource graphics, PP_CompletionCallback callback) {
  if (callback.func == nullptr) return PP_ERROR_BADARGUMENT;
  if (B()->flush_result == PP_OK_COMPLETIONPENDING) {
    B()->flushes.push_back({graphics, callback});
  }
  return B()->flush_result;
}

const PPB_Graphics2D kGraphics2D = {
    &G2Create, &IsGraphics2D,    &G2Describe, &PaintImageData,
    &Scroll,   &ReplaceContents, &Flush};

// --- image data ---

PP_ImageDataFormat GetNativeImageDataFormat() {
  return PP_IMAGEDATAFORMAT_BGRA_PREMUL;
}

PP_Bool IsImageDataFormatSupported(PP_ImageDataFormat format) {
  return PP_FromBool(format == PP_IMAGEDATAFORMAT_BGRA_PREMUL);
}

PP_Resource ImageCreate(PP_Instance, PP_ImageDataFormat format,
                        const PP_Size* size, PP_Bool init_to_zero) {
  if (size->width <= 0 || size->height <= 0) return 0;
  PP_Resource resource = NewResource();
  FakeImage& image = B()->images[resource];
  image.desc.format = format;
  image.desc.size = *size;
  image.desc.stride = size->width * 4;
  // Not zeroed unless asked: a recognisable pattern stands for old memory.
  image.pixels.assign(static_cast<size_t>(size->width) *
                          static_cast<size_t>(size->height),
                      init_to_zero == PP_TRUE ? 0u : 0x5A5A5A5Au);
  return resource;
}

PP_Bool IsImageData(PP_Resource resource) {
  return PP_FromBool(B()->images.count(resource) != 0);
}

PP_Bool ImageDescribe(PP_Resource resource, PP_ImageDataDesc* desc) {
  auto found = B()->images.find(resource);
  if (found == B()->images.end()) return PP_FALSE;
  *desc = found->second.desc;
  if (B()->describe_negative_stride) desc->stride = -4;
  return PP_TRUE;
}

void* Map(PP_Resource resource) {
  auto found = B()->images.find(resource);
  if (found == B()->images.end()) return nullptr;
  return found->second.pixels.data();
}

void Unmap(PP_Resource) {}

const PPB_ImageData kImageData = {&GetNativeImageDataFormat,
                                  &IsImageDataFormatSupported,
                                  &ImageCreate,
                                  &IsImageData,
                                  &ImageDescribe,
                                  &Map,
                                  &Unmap};

// --- instance ---

PP_Var GetWindowObject(PP_Instance) { return B()->MakeString("window"); }

PP_Var GetOwnerElementObject(PP_Instance) { return PP_MakeUndefined(); }

PP_Bool BindGraphics(PP_Instance, PP_Resource device) {
  B()->bound.push_back(device);
  return PP_FromBool(B()->bind_result);
}

PP_Bool IsFullFrame(PP_Instance) { return PP_FALSE; }

// Raises the script text itself as the exception, with its own reference.
PP_Var ExecuteScript(PP_Instance, PP_Var script, PP_Var* exception) {
  if (exception != nullptr) {
    FakeStringRecord* s = B()->StringRecord(script);
    *exception = B()->MakeString(s != nullptr ? s->value : "");
  }
  return PP_MakeInt32(42);
}

const PPB_Instance kInstance = {&GetWindowObject, &GetOwnerElementObject,
                                &BindGraphics, &IsFullFrame, &ExecuteScript};

struct Entry {
  const char* name;
  const void* table;
};

const Entry kTables[] = {
    {PPB_CORE_INTERFACE, &kCore},
    {PPB_VAR_DEPRECATED_INTERFACE, &kVar},
    {PPB_GRAPHICS_2D_INTERFACE, &kGraphics2D},
    {PPB_IMAGEDATA_INTERFACE, &kImageData},
    {PPB_INSTANCE_INTERFACE, &kInstance},
};

}  // namespace

FakeBrowser::FakeBrowser() { g_current = this; }

FakeBrowser::~FakeBrowser() {
  if (g_current == this) g_current = nullptr;
}

FakeBrowser* FakeBrowser::Current() { return g_current; }

const void* FakeBrowser::GetInterface(const char* name) {
  if (g_current == nullptr) return nullptr;
  ++g_current->lookups[name];
  if (g_current->while_looking_up) g_current->while_looking_up(name);
  if (g_current->withheld.count(name) != 0) return nullptr;
  for (const Entry& entry : kTables) {
    if (std::strcmp(entry.name, name) == 0) return entry.table;
  }
  return nullptr;
}

int FakeBrowser::LiveStrings() const {
  int live = 0;
  for (const auto& s : strings) live += s->ref_count > 0 ? 1 : 0;
  return live;
}

PP_Var FakeBrowser::MakeString(const std::string& value) {
  auto record = std::make_unique<FakeStringRecord>();
  record->value = value;
  PP_Var var = IdVar(PP_VARTYPE_STRING, record.get());
  strings.push_back(std::move(record));
  return var;
}

FakeStringRecord* FakeBrowser::StringRecord(const PP_Var& var) {
  if (var.type != PP_VARTYPE_STRING) return nullptr;
  for (const auto& s : strings) {
    if (IdVar(PP_VARTYPE_STRING, s.get()).value.as_id == var.value.as_id) {
      return s.get();
    }
  }
  return nullptr;
}

FakeObjectRecord* FakeBrowser::ObjectRecord(const PP_Var& var) {
  if (var.type != PP_VARTYPE_OBJECT) return nullptr;
  for (const auto& o : objects) {
    if (IdVar(PP_VARTYPE_OBJECT, o.get()).value.as_id == var.value.as_id) {
      return o.get();
    }
  }
  return nullptr;
}

bool FakeBrowser::CompleteFlush(int32_t result) {
  if (flushes.empty()) return false;
  FakeFlush flush = flushes.front();
  flushes.erase(flushes.begin());
  PP_RunCompletionCallback(&flush.callback, result);
  return true;
}

ScopedFakeModule::ScopedFakeModule(FakeBrowser* browser) {
  (void)browser;
  pp::internal::ResetInterfaceCachesForTesting();
  init_result_ = PPP_InitializeModule(7, &FakeBrowser::GetInterface);
}

ScopedFakeModule::~ScopedFakeModule() {
  PPP_ShutdownModule();
  pp::internal::ResetInterfaceCachesForTesting();
}

}  // namespace pp_testing
