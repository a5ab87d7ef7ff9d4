// The per-module resource table.
#include "host/services/resource_table.h"

#include <climits>
#include <utility>

namespace vesk_host {

// Wraps each object in an Entry tagged with its kind and files it in one ordered map under a
// rising number. The Add methods fill the one member that matches the tag and go through Insert,
// which applies the cap. The getters look the number up again and compare the tag before handing
// out a copy of the shared pointer, so a caller can keep an object past its release. AddRef and
// Release change the count in the entry, and a count of zero erases it.
int32_t ResourceTable::Insert(Entry entry) {
  // INT32_MAX is the stop mark and is not handed out, so the increment below cannot overflow; the
  // last id is 2147483646. A refused entry is destroyed on return, which drops the reference it
  // carried.
  if (entries_.size() >= max_resources_ || next_id_ == INT32_MAX) return 0;
  int32_t id = next_id_++;
  entries_.emplace(id, std::move(entry));
  return id;
}

int32_t ResourceTable::AddImage(std::shared_ptr<ImageBuffer> image) {
  if (!image) return 0;
  Entry entry;
  entry.kind = ResourceKind::kImageData;
  entry.image = std::move(image);
  return Insert(std::move(entry));
}

int32_t ResourceTable::AddGraphics(std::shared_ptr<Graphics2D> graphics) {
  if (!graphics) return 0;
  Entry entry;
  entry.kind = ResourceKind::kGraphics2D;
  entry.graphics = std::move(graphics);
  return Insert(std::move(entry));
}

int32_t ResourceTable::AddAudioConfig(const AudioConfig& config) {
  Entry entry;
  entry.kind = ResourceKind::kAudioConfig;
  entry.audio_config = config;
  return Insert(std::move(entry));
}

int32_t ResourceTable::AddAudio(std::shared_ptr<AudioStream> audio) {
  if (!audio) return 0;
  // The raw pointer is taken before the move empties |audio|. It may be used only after a
  // successful Insert, when the table's entry keeps the stream alive; after a refusal the stream
  // may already be gone.
  AudioStream* stream = audio.get();
  Entry entry;
  entry.kind = ResourceKind::kAudio;
  entry.audio = std::move(audio);
  int32_t id = Insert(std::move(entry));
  if (id != 0) {
    stream->set_id(id);
    ++audio_count_;
  }
  return id;
}

bool ResourceTable::GetAudioConfig(int32_t id, AudioConfig* config) const {
  auto it = entries_.find(id);
  // On a mismatch |*config| is left as it was, so the caller must test the result before reading
  // it.
  if (it == entries_.end() || it->second.kind != ResourceKind::kAudioConfig) {
    return false;
  }
  *config = it->second.audio_config;
  return true;
}

std::shared_ptr<AudioStream> ResourceTable::GetAudio(int32_t id) const {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.kind != ResourceKind::kAudio) {
    return nullptr;
  }
  return it->second.audio;
}

std::shared_ptr<ImageBuffer> ResourceTable::GetImage(int32_t id) const {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.kind != ResourceKind::kImageData) {
    return nullptr;
  }
  return it->second.image;
}

std::shared_ptr<Graphics2D> ResourceTable::GetGraphics(int32_t id) const {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.kind != ResourceKind::kGraphics2D) {
    return nullptr;
  }
  return it->second.graphics;
}

int32_t ResourceTable::AddUrlLoader(std::shared_ptr<UrlLoader> loader) {
  if (!loader) return 0;
  Entry entry;
  entry.kind = ResourceKind::kURLLoader;
  entry.url_loader = std::move(loader);
  return Insert(std::move(entry));
}

int32_t ResourceTable::AddUrlRequest(std::shared_ptr<UrlRequestInfo> request) {
  if (!request) return 0;
  Entry entry;
  entry.kind = ResourceKind::kURLRequestInfo;
  entry.url_request = std::move(request);
  return Insert(std::move(entry));
}

int32_t ResourceTable::AddUrlResponse(
    std::shared_ptr<UrlResponseInfo> response) {
  if (!response) return 0;
  Entry entry;
  entry.kind = ResourceKind::kURLResponseInfo;
  entry.url_response = std::move(response);
  return Insert(std::move(entry));
}

// The pointer leads into the map and stays valid until that entry is erased; inserting other
// entries does not move it. The getters below copy the shared pointer out at once.
const ResourceTable::Entry* ResourceTable::Find(int32_t id,
                                                ResourceKind kind) const {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.kind != kind) return nullptr;
  return &it->second;
}

std::shared_ptr<UrlLoader> ResourceTable::GetUrlLoader(int32_t id) const {
  const Entry* entry = Find(id, ResourceKind::kURLLoader);
  return entry ? entry->url_loader : nullptr;
}

std::shared_ptr<UrlRequestInfo> ResourceTable::GetUrlRequest(
    int32_t id) const {
  const Entry* entry = Find(id, ResourceKind::kURLRequestInfo);
  return entry ? entry->url_request : nullptr;
}

std::shared_ptr<UrlResponseInfo> ResourceTable::GetUrlResponse(
    int32_t id) const {
  const Entry* entry = Find(id, ResourceKind::kURLResponseInfo);
  return entry ? entry->url_response : nullptr;
}

int32_t ResourceTable::ref_count(int32_t id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? 0 : it->second.ref_count;
}

bool ResourceTable::AddRef(int32_t id) {
  auto it = entries_.find(id);
  // Refusing at INT32_MAX avoids signed overflow, and the count stays unchanged.
  if (it == entries_.end() || it->second.ref_count == INT32_MAX) return false;
  ++it->second.ref_count;
  return true;
}

bool ResourceTable::Release(int32_t id, int32_t count) {
  auto it = entries_.find(id);
  // The range is checked before the subtraction, so the count cannot go below zero: with 3 held,
  // releasing 4 is refused and releasing 2 leaves 1.
  if (it == entries_.end() || count < 1 || count > it->second.ref_count) {
    return false;
  }
  it->second.ref_count -= count;
  if (it->second.ref_count == 0) {
    // The kind has to be read before the erase destroys the entry.
    if (it->second.kind == ResourceKind::kAudio) --audio_count_;
    // An audio stream stops here: its clock thread ends and the module's
    // audio thread is told to end.
    entries_.erase(it);
  }
  return true;
}

}  // namespace vesk_host
