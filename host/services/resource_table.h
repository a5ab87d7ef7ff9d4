// One module's resources: the ids the host handed to it, what each names and
// how many references the module holds. Every id the module sends is looked
// up here, so a module can only name its own live resources, and only as the
// kind they are. Used on the host's main thread only.
#ifndef HOST_SERVICES_RESOURCE_TABLE_H_
#define HOST_SERVICES_RESOURCE_TABLE_H_

#include <cstdint>
#include <map>
#include <memory>

#include "host/audio/audio_config.h"
#include "host/audio/audio_stream.h"
#include "host/graphics/graphics_2d.h"
#include "host/graphics/image_buffer.h"
#include "host/base/limits.h"
#include "host/url/url_resources.h"

namespace vesk_host {

enum class ResourceKind {
  kGraphics2D,
  kImageData,
  kAudioConfig,
  kAudio,
  kURLLoader,
  kURLRequestInfo,
  kURLResponseInfo,
};

class ResourceTable {
 public:
  explicit ResourceTable(uint32_t max_resources = kMaxModuleResources)
      : max_resources_(max_resources) {}
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  // Adds a resource holding one module reference. Returns its new id (ids
  // start at 1 and are never reused), or 0 when the table is full.
  int32_t AddImage(std::shared_ptr<ImageBuffer> image);
  int32_t AddGraphics(std::shared_ptr<Graphics2D> graphics);
  int32_t AddAudioConfig(const AudioConfig& config);
  // Also sets the stream's id.
  int32_t AddAudio(std::shared_ptr<AudioStream> audio);
  int32_t AddUrlLoader(std::shared_ptr<UrlLoader> loader);
  int32_t AddUrlRequest(std::shared_ptr<UrlRequestInfo> request);
  int32_t AddUrlResponse(std::shared_ptr<UrlResponseInfo> response);

  // The object behind |id| when it is a live resource of that kind;
  // nullptr otherwise.
  std::shared_ptr<ImageBuffer> GetImage(int32_t id) const;
  std::shared_ptr<Graphics2D> GetGraphics(int32_t id) const;
  // False when |id| is no audio config.
  bool GetAudioConfig(int32_t id, AudioConfig* config) const;
  std::shared_ptr<AudioStream> GetAudio(int32_t id) const;
  // Audio resources held now.
  size_t audio_count() const { return audio_count_; }
  std::shared_ptr<UrlLoader> GetUrlLoader(int32_t id) const;
  std::shared_ptr<UrlRequestInfo> GetUrlRequest(int32_t id) const;
  std::shared_ptr<UrlResponseInfo> GetUrlResponse(int32_t id) const;

  bool Contains(int32_t id) const { return entries_.count(id) != 0; }
  // References the module holds on |id|; 0 for an unknown id.
  int32_t ref_count(int32_t id) const;
  size_t size() const { return entries_.size(); }

  // One more module reference; false for an unknown id or a count that
  // would overflow.
  bool AddRef(int32_t id);
  // Drops |count| references (1 or more, at most what the module holds);
  // the entry goes when none is left. False, changing nothing, for an
  // unknown id or a count out of range.
  bool Release(int32_t id, int32_t count);

 private:
  struct Entry {
    ResourceKind kind = ResourceKind::kImageData;
    int32_t ref_count = 1;
    std::shared_ptr<ImageBuffer> image;
    std::shared_ptr<Graphics2D> graphics;
    AudioConfig audio_config;
    std::shared_ptr<AudioStream> audio;
    std::shared_ptr<UrlLoader> url_loader;
    std::shared_ptr<UrlRequestInfo> url_request;
    std::shared_ptr<UrlResponseInfo> url_response;
  };
  const Entry* Find(int32_t id, ResourceKind kind) const;
  int32_t Insert(Entry entry);

  const uint32_t max_resources_;
  int32_t next_id_ = 1;
  size_t audio_count_ = 0;
  std::map<int32_t, Entry> entries_;
};

}  // namespace vesk_host

#endif  // HOST_SERVICES_RESOURCE_TABLE_H_
