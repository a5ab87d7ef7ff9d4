// A fake browser for tests of the object layer and the application: plain
// PPB tables (core, var, graphics 2D, image data, instance, audio, URL
// loading) backed by in-memory state that a test can inspect, and the
// interface getter that hands them out. No sockets, no proxy.
//
// One FakeBrowser is current at a time; ScopedFakeModule initialises the
// module against it and shuts it down again, emptying the object layer's
// interface caches so that the next case starts afresh.
#ifndef PPAPI_CPP_TESTING_FAKE_BROWSER_H_
#define PPAPI_CPP_TESTING_FAKE_BROWSER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_size.h"
#include "ppapi/c/pp_var.h"
#include "ppapi/c/ppb_audio.h"
#include "ppapi/c/ppb_audio_config.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppb_url_request_info.h"
#include "ppapi/c/ppb_url_response_info.h"
#include "ppapi/c/ppb_var_deprecated.h"

namespace pp_testing {

struct FakeStringRecord {
  std::string value;
  int64_t ref_count = 1;
};

struct FakeObjectRecord {
  const PPP_Class_Deprecated* object_class = nullptr;
  void* object_data = nullptr;
  int64_t ref_count = 1;
  int deallocations = 0;
};

struct FakeImage {
  PP_ImageDataDesc desc;
  std::vector<uint32_t> pixels;
};

struct FakePaint {
  PP_Resource graphics;
  PP_Resource image;
  PP_Point top_left;
  bool has_src_rect;
};

struct FakeAudioConfig {
  PP_AudioSampleRate sample_rate;
  uint32_t sample_frame_count;
};

struct FakeAudio {
  PP_Resource config;
  PPB_Audio_Callback callback;
  void* user_data;
  bool playing;
};

// A URL loader: the request it was opened with and the completions it was
// given, in order.
struct FakeLoader {
  PP_Resource request = 0;
  std::vector<PP_CompletionCallback> completions;
  size_t body_offset = 0;
  bool closed = false;
};

struct FakeFlush {
  PP_Resource graphics;
  PP_CompletionCallback callback;
};

class FakeBrowser {
 public:
  FakeBrowser();
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  static FakeBrowser* Current();

  // The getter handed to PPP_InitializeModule.
  static const void* GetInterface(const char* name);

  // Interfaces the getter answers null for.
  std::set<std::string> withheld;
  // How often each name was asked for.
  std::map<std::string, int> lookups;
  // Runs inside the getter before it answers, with the name asked for: the
  // requests a real browser may send while the module waits for the answer.
  std::function<void(const std::string& name)> while_looking_up;

  // Resources: reference counts as the module holds them. Creates start at
  // one reference, which the module owns.
  std::map<PP_Resource, int> resource_refs;
  int bad_resource_calls = 0;  // AddRef/Release of an unknown or dead one
  PP_Resource next_resource = 100;
  std::map<PP_Resource, PP_Size> graphics;  // size at creation
  std::map<PP_Resource, FakeImage> images;
  // Malformed descriptions handed out by Describe, for tests of the checks.
  bool describe_negative_stride = false;

  // Audio.
  std::map<PP_Resource, FakeAudioConfig> audio_configs;
  std::map<PP_Resource, FakeAudio> audios;

  // URL loading: loaders, requests (their string properties), responses.
  std::map<PP_Resource, FakeLoader> loaders;
  std::map<PP_Resource, std::map<PP_URLRequestProperty, std::string>> requests;
  std::set<PP_Resource> responses;
  // What every loader's ReadResponseBody hands out, at once.
  std::string response_body;
  std::string response_url = "http://page/settings.txt";

  std::vector<FakePaint> paints;
  std::vector<FakeFlush> flushes;
  int32_t flush_result = PP_OK_COMPLETIONPENDING;
  bool bind_result = true;
  std::vector<PP_Resource> bound;
  int mem_blocks = 0;  // MemAlloc blocks not yet freed
  bool mem_alloc_fails = false;

  // Vars: records stay allocated for the life of the browser so that a test
  // can look at counts after the last release.
  std::vector<std::unique_ptr<FakeStringRecord>> strings;
  std::vector<std::unique_ptr<FakeObjectRecord>> objects;
  int bad_var_calls = 0;  // AddRef/Release of a record at count 0

  // String records with a count above zero.
  int LiveStrings() const;
  // Creates a string var with one reference, as the var interface does.
  PP_Var MakeString(const std::string& value);
  FakeStringRecord* StringRecord(const PP_Var& var);
  FakeObjectRecord* ObjectRecord(const PP_Var& var);

  // Runs and forgets the oldest flush's callback with |result|.
  bool CompleteFlush(int32_t result);
};

// Initialises the module (pp::CreateModule) against |browser| and shuts it
// down at the end of the scope. |ok| tells whether initialisation worked.
class ScopedFakeModule {
 public:
  explicit ScopedFakeModule(FakeBrowser* browser);
  ~ScopedFakeModule();
  ScopedFakeModule(const ScopedFakeModule&) = delete;
  ScopedFakeModule& operator=(const ScopedFakeModule&) = delete;

  int32_t init_result() const { return init_result_; }

 private:
  int32_t init_result_;
};

}  // namespace pp_testing

#endif  // PPAPI_CPP_TESTING_FAKE_BROWSER_H_
