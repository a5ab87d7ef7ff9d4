// A module that records its session for the fuzzers: it runs like any
// module (ModuleRuntimeMain) while every message it receives (on the
// browser's connection and the upcall channel) is appended to
// $VESK_RECORD_DIR/received.bin and every message it sends on the browser's
// connection to $VESK_RECORD_DIR/sent.bin, in the script
// format of platform/testing/scripted_runtime.h (a descriptor is recorded as
// the size of its shared memory, 0 for anything else), and its process id
// to $VESK_RECORD_DIR/pid. The received stream seeds the module's
// server-loop fuzzer, the sent stream the host's.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/testing/scripted_runtime.h"
#include "src/shared/ppapi_proxy/module_runtime_main.h"

namespace {

std::mutex record_mutex;
std::FILE* received_file = nullptr;
std::FILE* sent_file = nullptr;
int32_t connection = -1;

void Record(std::FILE* file, const vesk::MessageHeader* header,
            uint32_t byte_count, uint32_t desc_count) {
  vesk::testing::ScriptedMessage message;
  uint32_t left = byte_count;
  for (uint32_t i = 0; i < header->entry_count && left > 0; ++i) {
    uint32_t now = header->entries[i].length < left
                       ? header->entries[i].length
                       : left;
    const uint8_t* base = static_cast<const uint8_t*>(header->entries[i].base);
    message.bytes.insert(message.bytes.end(), base, base + now);
    left -= now;
  }
  for (uint32_t i = 0; i < desc_count; ++i) {
    struct stat info;
    bool memory = fstat(header->descriptors[i], &info) == 0 &&
                  S_ISREG(info.st_mode);
    message.memory_sizes.push_back(
        memory ? static_cast<uint32_t>(info.st_size) : 0);
  }
  std::vector<uint8_t> encoded;
  vesk::testing::ScriptedRuntime::Encode(message, &encoded);
  std::lock_guard<std::mutex> lock(record_mutex);
  std::fwrite(encoded.data(), 1, encoded.size(), file);
  std::fflush(file);
}

int32_t RecordingAccept(int32_t bound_desc) {
  int32_t desc = vesk::LinuxRuntimeOperations().accept(bound_desc);
  if (connection < 0) connection = desc;
  return desc;
}

int32_t RecordingReceive(int32_t desc, vesk::MessageHeader* header,
                         int32_t flags) {
  int32_t result =
      vesk::LinuxRuntimeOperations().receive_message(desc, header, flags);
  // Every connection's messages in the order they came: the upcall
  // channel's answer to the module's discovery arrives in the middle of the
  // browser's initialisation request.
  if (result >= 0) {
    Record(received_file, header, static_cast<uint32_t>(result),
           header->descriptor_count);
  }
  return result;
}

int32_t RecordingSend(int32_t desc, const vesk::MessageHeader* header,
                      int32_t flags) {
  int32_t result =
      vesk::LinuxRuntimeOperations().send_message(desc, header, flags);
  if (desc == connection && result >= 0) {
    Record(sent_file, header, static_cast<uint32_t>(result),
           header->descriptor_count);
  }
  return result;
}

}  // namespace

int main() {
  const char* dir = std::getenv("VESK_RECORD_DIR");
  if (dir == nullptr) {
    std::fprintf(stderr, "recording_module: set VESK_RECORD_DIR\n");
    return 1;
  }
  received_file = std::fopen((std::string(dir) + "/received.bin").c_str(), "wb");
  sent_file = std::fopen((std::string(dir) + "/sent.bin").c_str(), "wb");
  if (received_file == nullptr || sent_file == nullptr) {
    std::fprintf(stderr, "recording_module: cannot write to %s\n", dir);
    return 1;
  }
  std::FILE* pid_file = std::fopen((std::string(dir) + "/pid").c_str(), "w");
  if (pid_file != nullptr) {
    std::fprintf(pid_file, "%d\n", static_cast<int>(getpid()));
    std::fclose(pid_file);
  }
  vesk::Runtime().accept = RecordingAccept;
  vesk::Runtime().receive_message = RecordingReceive;
  vesk::Runtime().send_message = RecordingSend;
  int status = ppapi_proxy::ModuleRuntimeMain();
  std::fclose(received_file);
  std::fclose(sent_file);
  return status;
}
