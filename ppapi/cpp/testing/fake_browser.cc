// The fake browser's tables and state.
#include "ppapi/cpp/testing/fake_browser.h"

#include <cstdlib>
#include <cstring>

#include <algorithm>

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_url_loader.h"
#include "ppapi/c/ppp.h"
#include "ppapi/cpp/interface_cache.h"

namespace pp_testing {
namespace {

// Backs the function tables that the module under test calls as if a browser had supplied them.
// The table functions are plain C entry points with no context argument, so they reach their state
// through this pointer, which the FakeBrowser constructor sets. The module asks GetInterface for a
// table by name, and calls through that table then read and change the current browser's maps,
// counters and lists, which a test can inspect or preset. Operations that would finish later only
// store their callback; CompleteFlush runs a stored flush callback, while a test has to run loader
// completions itself.
FakeBrowser* g_current = nullptr;

// Null when no browser is alive, so a FakeBrowser must exist whenever an entry that touches state
// is called.
FakeBrowser* B() { return g_current; }

// --- core ---

void AddRefResource(PP_Resource resource) {
  // Entries stay in the map at count 0 after the last release. An id that was never handed out and
  // one already released therefore both count as a bad call, and neither is revived.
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
  // Only the count drops. The image, graphics or loader record stays, so a test can still look at
  // it. After create, release, release the count is 0, not -1, and bad_resource_calls has gone up
  // by one.
  --found->second;
}

void* MemAlloc(uint32_t num_bytes) {
  // Checked before allocating, so a simulated failure leaves mem_blocks as it was.
  if (B()->mem_alloc_fails) return nullptr;
  // malloc(0) may return null, which the caller would take for a failed allocation. Asking for one
  // byte gives an empty request a real block that is counted and freed like the others.
  void* block = std::malloc(num_bytes == 0 ? 1 : num_bytes);
  if (block != nullptr) ++B()->mem_blocks;
  return block;
}

void MemFree(void* ptr) {
  // Null was never counted as a block, so freeing it must not lower mem_blocks.
  if (ptr == nullptr) return;
  --B()->mem_blocks;
  std::free(ptr);
}

// Fills two slots of kCore; both report a clock that stands still.
PP_Time GetTime() { return 0.0; }
// Drops the callback: work posted through this entry never runs.
void CallOnMainThread(int32_t, PP_CompletionCallback, int32_t) {}
PP_Bool IsMainThread() { return PP_TRUE; }

// The entries are matched to the members of PPB_Core by position alone. AddRefResource and
// ReleaseResource have the same signature, so swapping them would still compile.
const PPB_Core kCore = {&AddRefResource,   &ReleaseResource, &MemAlloc,
                        &MemFree,          &GetTime,         &GetTime,
                        &CallOnMainThread, &IsMainThread};

// --- var ---

PP_Var IdVar(PP_VarType type, const void* record) {
  // The id is the address of the record itself. Records live as long as the browser, so no two
  // vars of one browser share an id and a released id is not reused.
  PP_Var var = PP_MakeUndefined();
  var.type = type;
  var.value.as_id = static_cast<int64_t>(reinterpret_cast<intptr_t>(record));
  return var;
}

void VarAddRef(PP_Var var) {
  // Vars that are neither strings nor objects, such as integers, match neither lookup and are
  // ignored.
  if (FakeStringRecord* s = B()->StringRecord(var)) {
    // A reference added at count 0 is noted as bad but still counted, so the record goes from 0 to
    // 1. AddRefResource differs: it leaves a dead resource at 0.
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
    // The count is already 0 when Deallocate runs, so a call the class makes on its own var finds
    // a dead object in ClassOf. The record is kept, and deallocations lets a test check that this
    // happened exactly once.
    if (--o->ref_count == 0) {
      ++o->deallocations;
      if (o->object_class != nullptr && o->object_class->Deallocate != nullptr)
        o->object_class->Deallocate(o->object_data);
    }
  }
}

PP_Var VarFromUtf8(PP_Module, const char* data, uint32_t len) {
  // The length decides where the text ends: |data| needs no terminator, and zero bytes inside it
  // are kept.
  return B()->MakeString(std::string(data, len));
}

const char* VarToUtf8(PP_Var var, uint32_t* len) {
  FakeStringRecord* s = B()->StringRecord(var);
  if (s == nullptr) {
    *len = 0;
    return nullptr;
  }
  *len = static_cast<uint32_t>(s->value.size());
  // Points into the record, which lives as long as the browser. The caller must not free it, and
  // it stays readable after the var's last release.
  return s->value.c_str();
}

// Object entries dispatch to the record's class, as the module's own var
// interface does; a var that is not a live object gives the default.
const PPP_Class_Deprecated* ClassOf(PP_Var object, void** data) {
  // |data| is written only when a class is returned, so callers must test the result before using
  // it.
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
  // The null test comes first, so |data| is not read unset and a dead object simply has no
  // property.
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
  // Without a live object none of the outputs is written, so the caller has to set |count| and
  // |properties| beforehand.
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
  // The class is recognised by the address of its table, not by its contents. The reference count
  // plays no part, so an object already released still matches here, although ClassOf would refuse
  // it.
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
  // The var must be made before the move, which leaves |record| null. The address itself is
  // unchanged by the move, so the id stays good.
  PP_Var var = IdVar(PP_VARTYPE_OBJECT, record.get());
  B()->objects.push_back(std::move(record));
  return var;
}

PP_Var CreateObjectWithModule(PP_Module, const PPP_Class_Deprecated* c,
                              void* data) {
  // The instance is ignored by CreateObject, so 0 will do.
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
  // One counter serves every kind of resource, so an id found in one map cannot belong to another
  // kind as well. With the default start, the first create gives 100 and the next 101, whatever
  // their kinds.
  PP_Resource resource = B()->next_resource++;
  B()->resource_refs[resource] = 1;
  return resource;
}

PP_Resource G2Create(PP_Instance, const PP_Size* size, PP_Bool) {
  // Refused before NewResource, so a size such as 0 by 10 uses up no id and leaves no count
  // behind. The result 0 is the null resource.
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
  // Both outputs stay unwritten for an unknown id. For a known one, opaque is false whatever was
  // passed to G2Create.
  if (found == B()->graphics.end()) return PP_FALSE;
  *size = found->second;
  *opaque = PP_FALSE;
  return PP_TRUE;
}

void PaintImageData(PP_Resource graphics, PP_Resource image,
                    const PP_Point* top_left, const PP_Rect* src_rect) {
  // The point is copied, since the caller's may be gone when the test looks. Of the source
  // rectangle only its presence is kept, and the two ids are recorded without being checked.
  B()->paints.push_back({graphics, image, *top_left, src_rect != nullptr});
}

void Scroll(PP_Resource, const PP_Rect*, const PP_Point*) {}

void ReplaceContents(PP_Resource, PP_Resource) {}

int32_t Flush(PP_Resource graphics, PP_CompletionCallback callback) {
  // Without a function there would be no way to report the end of the flush, so a blocking call is
  // refused.
  if (callback.func == nullptr) return PP_ERROR_BADARGUMENT;
  // The callback is kept only when the answer promises to run it later. If a test sets
  // flush_result to an error, nothing is queued and CompleteFlush finds nothing to run.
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
  // Stored as given; the format is not checked against IsImageDataFormatSupported.
  image.desc.format = format;
  image.desc.size = *size;
  // Four bytes per pixel and no padding between rows, which must agree with the uint32_t elements
  // of |pixels|. An image 10 wide and 3 high has a stride of 40 and 30 elements, 120 bytes in all.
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
  // Alters only the copy handed out; the stored description keeps its true stride.
  if (B()->describe_negative_stride) desc->stride = -4;
  return PP_TRUE;
}

void* Map(PP_Resource resource) {
  auto found = B()->images.find(resource);
  if (found == B()->images.end()) return nullptr;
  // Gives the image's own storage, not a copy, so what the module draws can be read from |images|.
  // Creating more images does not move it, as map entries keep their place, and Unmap leaves it
  // alone.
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
  // Recorded before the answer is chosen, so attempts that bind_result makes fail are listed too.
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
  // The same number is returned whether or not an exception was raised.
  return PP_MakeInt32(42);
}

const PPB_Instance kInstance = {&GetWindowObject, &GetOwnerElementObject,
                                &BindGraphics, &IsFullFrame, &ExecuteScript};

// --- audio config and audio ---

PP_Resource CreateStereo16Bit(PP_Instance, PP_AudioSampleRate sample_rate,
                              uint32_t sample_frame_count) {
  if (sample_rate == PP_AUDIOSAMPLERATE_NONE || sample_frame_count == 0) {
    return 0;
  }
  PP_Resource resource = NewResource();
  B()->audio_configs[resource] = {sample_rate, sample_frame_count};
  return resource;
}

// Multiples of 512 frames.
uint32_t RecommendSampleFrameCount(PP_AudioSampleRate, uint32_t requested) {
  // Rounds up with integer division: 1 gives 512, 512 stays 512 and 513 gives 1024. A request for
  // 0 is raised to 1 first, so the answer is 512 and not 0, a count CreateStereo16Bit would
  // refuse.
  return (std::max(requested, 1u) + 511) / 512 * 512;
}

PP_Bool IsAudioConfig(PP_Resource resource) {
  return PP_FromBool(B()->audio_configs.count(resource) != 0);
}

PP_AudioSampleRate GetSampleRate(PP_Resource config) {
  auto found = B()->audio_configs.find(config);
  // CreateStereo16Bit refuses this rate, so the value can only mean an unknown config.
  return found == B()->audio_configs.end() ? PP_AUDIOSAMPLERATE_NONE
                                           : found->second.sample_rate;
}

uint32_t GetSampleFrameCount(PP_Resource config) {
  auto found = B()->audio_configs.find(config);
  return found == B()->audio_configs.end() ? 0
                                           : found->second.sample_frame_count;
}

const PPB_AudioConfig kAudioConfig = {
    &CreateStereo16Bit, &RecommendSampleFrameCount, &IsAudioConfig,
    &GetSampleRate, &GetSampleFrameCount};

PP_Resource AudioCreate(PP_Instance, PP_Resource config,
                        PPB_Audio_Callback callback, void* user_data) {
  // The config must have been created here, but the audio takes no reference to it.
  if (B()->audio_configs.count(config) == 0 || callback == nullptr) return 0;
  PP_Resource resource = NewResource();
  // Starts out stopped. Nothing in these tables calls the callback; a test takes it from |audios|
  // with its user_data and calls it.
  B()->audios[resource] = {config, callback, user_data, false};
  return resource;
}

PP_Bool IsAudio(PP_Resource resource) {
  return PP_FromBool(B()->audios.count(resource) != 0);
}

PP_Resource GetCurrentConfig(PP_Resource audio) {
  auto found = B()->audios.find(audio);
  // The id is returned without a new reference.
  return found == B()->audios.end() ? 0 : found->second.config;
}

PP_Bool SetPlaying(PP_Resource audio, bool playing) {
  auto found = B()->audios.find(audio);
  if (found == B()->audios.end()) return PP_FALSE;
  // Only the flag changes; starting does not ask for samples.
  found->second.playing = playing;
  return PP_TRUE;
}

PP_Bool StartPlayback(PP_Resource audio) { return SetPlaying(audio, true); }
PP_Bool StopPlayback(PP_Resource audio) { return SetPlaying(audio, false); }

const PPB_Audio kAudio = {&AudioCreate, &IsAudio, &GetCurrentConfig,
                          &StartPlayback, &StopPlayback};

// --- URL loading ---

FakeLoader* FindLoader(PP_Resource loader) {
  // The pointer stays good while other loaders are added, because map entries do not move. Closed
  // loaders are still found, since Close only marks them.
  auto found = B()->loaders.find(loader);
  return found == B()->loaders.end() ? nullptr : &found->second;
}

// Keeps a completion for the test to look at; -4 without a function.
int32_t Pending(FakeLoader* loader, PP_CompletionCallback callback) {
  // The loader is checked first, so an unknown loader passed with no function gives
  // PP_ERROR_BADRESOURCE.
  if (loader == nullptr) return PP_ERROR_BADRESOURCE;
  if (callback.func == nullptr) return PP_ERROR_BADARGUMENT;
  loader->completions.push_back(callback);
  return PP_OK_COMPLETIONPENDING;
}

PP_Resource LoaderCreate(PP_Instance) {
  PP_Resource resource = NewResource();
  B()->loaders[resource] = FakeLoader();
  return resource;
}

PP_Bool IsURLLoader(PP_Resource resource) {
  return PP_FromBool(B()->loaders.count(resource) != 0);
}

int32_t Open(PP_Resource loader, PP_Resource request,
             PP_CompletionCallback callback) {
  FakeLoader* found = FindLoader(loader);
  // Noted before Pending checks the callback, so the request is replaced even when Open then
  // answers PP_ERROR_BADARGUMENT.
  if (found != nullptr) found->request = request;
  return Pending(found, callback);
}

int32_t FollowRedirect(PP_Resource loader, PP_CompletionCallback callback) {
  return Pending(FindLoader(loader), callback);
}

PP_Bool GetUploadProgress(PP_Resource loader, int64_t* bytes_sent,
                          int64_t* total_bytes_to_be_sent) {
  if (FindLoader(loader) == nullptr) return PP_FALSE;
  *bytes_sent = 1;
  *total_bytes_to_be_sent = 2;
  return PP_TRUE;
}

PP_Bool GetDownloadProgress(PP_Resource loader, int64_t* bytes_received,
                            int64_t* total_bytes_to_be_received) {
  FakeLoader* found = FindLoader(loader);
  // The total comes from the body shared by the loaders, the received part from this loader's own
  // offset. After reading 4 bytes of a 10-byte body the figures are 4 and 10.
  if (found == nullptr) return PP_FALSE;
  *bytes_received = static_cast<int64_t>(found->body_offset);
  *total_bytes_to_be_received = static_cast<int64_t>(B()->response_body.size());
  return PP_TRUE;
}

PP_Resource GetResponseInfo(PP_Resource loader) {
  if (FindLoader(loader) == nullptr) return 0;
  // Each call makes a new resource with one reference, which the caller has to release, even for
  // the same loader.
  PP_Resource resource = NewResource();
  B()->responses.insert(resource);
  return resource;
}

// Hands out the next bytes of the body at once.
int32_t ReadResponseBody(PP_Resource loader, void* buffer,
                         int32_t bytes_to_read, PP_CompletionCallback) {
  FakeLoader* found = FindLoader(loader);
  if (found == nullptr) return PP_ERROR_BADRESOURCE;
  // The offset belongs to the loader, so two loaders each read the whole body. A test must not
  // make the body shorter than what has been read, because this difference is unsigned.
  const size_t left = B()->response_body.size() - found->body_offset;
  // A negative request is raised to 0 before the conversion, which would otherwise turn it into a
  // huge size. With 10 bytes of body and 8 read, asking for 4 gives 2, and the next call gives 0,
  // the end of the body.
  const size_t count =
      std::min(left, static_cast<size_t>(std::max(bytes_to_read, 0)));
  if (count != 0) {
    std::memcpy(buffer, B()->response_body.data() + found->body_offset, count);
  }
  found->body_offset += count;
  // The count is the final answer; the callback is neither stored nor run.
  return static_cast<int32_t>(count);
}

int32_t FinishStreamingToFile(PP_Resource loader,
                              PP_CompletionCallback callback) {
  return Pending(FindLoader(loader), callback);
}

void Close(PP_Resource loader) {
  // Completions already stored are kept and are not run with an abort result. An unknown loader is
  // ignored.
  if (FakeLoader* found = FindLoader(loader)) found->closed = true;
}

const PPB_URLLoader kURLLoader = {&LoaderCreate,
                                  &IsURLLoader,
                                  &Open,
                                  &FollowRedirect,
                                  &GetUploadProgress,
                                  &GetDownloadProgress,
                                  &GetResponseInfo,
                                  &ReadResponseBody,
                                  &FinishStreamingToFile,
                                  &Close};

PP_Resource RequestCreate(PP_Instance) {
  PP_Resource resource = NewResource();
  // The lookup itself inserts an empty property map, and that entry is what makes the id known to
  // IsURLRequestInfo.
  B()->requests[resource];
  return resource;
}

PP_Bool IsURLRequestInfo(PP_Resource resource) {
  return PP_FromBool(B()->requests.count(resource) != 0);
}

// Accepts string values only.
PP_Bool RequestSetProperty(PP_Resource request, PP_URLRequestProperty property,
                           PP_Var value) {
  auto found = B()->requests.find(request);
  FakeStringRecord* string = B()->StringRecord(value);
  if (found == B()->requests.end() || string == nullptr) return PP_FALSE;
  // Copies the text, so the var may be released afterwards. Setting a property again replaces its
  // value.
  found->second[property] = string->value;
  return PP_TRUE;
}

PP_Bool AppendDataToBody(PP_Resource, const char*, uint32_t) {
  return PP_FALSE;
}

PP_Bool AppendFileToBody(PP_Resource, PP_Resource, int64_t, int64_t, PP_Time) {
  return PP_FALSE;
}

const PPB_URLRequestInfo kURLRequestInfo = {
    &RequestCreate, &IsURLRequestInfo, &RequestSetProperty, &AppendDataToBody,
    &AppendFileToBody};

PP_Bool IsURLResponseInfo(PP_Resource resource) {
  return PP_FromBool(B()->responses.count(resource) != 0);
}

// The status code 200 and the URL; other properties are undefined.
PP_Var ResponseGetProperty(PP_Resource response,
                           PP_URLResponseProperty property) {
  if (B()->responses.count(response) == 0) return PP_MakeUndefined();
  if (property == PP_URLRESPONSEPROPERTY_STATUSCODE) return PP_MakeInt32(200);
  if (property == PP_URLRESPONSEPROPERTY_URL) {
    // Makes a new string on each call, whose reference the caller must release; one left over
    // shows up in LiveStrings.
    return B()->MakeString(B()->response_url);
  }
  return PP_MakeUndefined();
}

PP_Resource GetBodyAsFileRef(PP_Resource) { return 0; }

const PPB_URLResponseInfo kURLResponseInfo = {
    &IsURLResponseInfo, &ResponseGetProperty, &GetBodyAsFileRef};

// The table pointer is untyped because the getter returns every interface as const void*; the name
// tells the caller what to cast it to.
struct Entry {
  const char* name;
  const void* table;
};

// A table can be reached only through its row here, so a new one needs a row as well as its
// definition.
const Entry kTables[] = {
    {PPB_CORE_INTERFACE, &kCore},
    {PPB_VAR_DEPRECATED_INTERFACE, &kVar},
    {PPB_GRAPHICS_2D_INTERFACE, &kGraphics2D},
    {PPB_IMAGEDATA_INTERFACE, &kImageData},
    {PPB_INSTANCE_INTERFACE, &kInstance},
    {PPB_AUDIO_CONFIG_INTERFACE, &kAudioConfig},
    {PPB_AUDIO_INTERFACE, &kAudio},
    {PPB_URLLOADER_INTERFACE, &kURLLoader},
    {PPB_URLREQUESTINFO_INTERFACE, &kURLRequestInfo},
    {PPB_URLRESPONSEINFO_INTERFACE, &kURLResponseInfo},
};

}  // namespace

FakeBrowser::FakeBrowser() { g_current = this; }

FakeBrowser::~FakeBrowser() {
  // If a newer browser has taken over, destroying the older one must not detach it. The older one
  // is not made current again when the newer one goes.
  if (g_current == this) g_current = nullptr;
}

FakeBrowser* FakeBrowser::Current() { return g_current; }

const void* FakeBrowser::GetInterface(const char* name) {
  if (g_current == nullptr) return nullptr;
  // Counted before the hook and the refusals, so names that are withheld or unknown show up in
  // |lookups| too.
  ++g_current->lookups[name];
  // Runs before |withheld| is read, so the hook can still change the answer to this very request.
  if (g_current->while_looking_up) g_current->while_looking_up(name);
  if (g_current->withheld.count(name) != 0) return nullptr;
  for (const Entry& entry : kTables) {
    if (std::strcmp(entry.name, name) == 0) return entry.table;
  }
  return nullptr;
}

int FakeBrowser::LiveStrings() const {
  int live = 0;
  // Released records remain in the list, so its size would not do: with three strings made and one
  // fully released, this gives 2.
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
    // Compares ids instead of turning the id back into a pointer, so an unknown id gives null and
    // is never dereferenced. Records at count 0 are found as well, which is how VarAddRef and
    // VarRelease notice calls on dead vars.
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
  // Copied and removed before it runs, because the callback may call Flush again and so change
  // |flushes|. A nested CompleteFlush then also takes the next flush and not this one.
  FakeFlush flush = flushes.front();
  flushes.erase(flushes.begin());
  PP_RunCompletionCallback(&flush.callback, result);
  return true;
}

ScopedFakeModule::ScopedFakeModule(FakeBrowser* browser) {
  (void)browser;
  // Emptied before initialising, so that lookups are made afresh and answered by this browser. The
  // constructor of |browser| has already made it current, which is why the parameter itself is not
  // used.
  pp::internal::ResetInterfaceCachesForTesting();
  // The tables ignore the module id they are given, so the 7 has no effect on them.
  init_result_ = PPP_InitializeModule(7, &FakeBrowser::GetInterface);
}

ScopedFakeModule::~ScopedFakeModule() {
  // The browser must still be alive here, so declare it before the ScopedFakeModule: releases made
  // during shutdown go through the tables to the current browser.
  PPP_ShutdownModule();
  pp::internal::ResetInterfaceCachesForTesting();
}

}  // namespace pp_testing
