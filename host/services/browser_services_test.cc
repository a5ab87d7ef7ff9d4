// Tests of the browser services against a fake module: the test calls the
// browser methods over a socketpair as a module would, while a thread serves
// them with the host's handlers. Hostile requests get failures, never a
// crash, and the host's state stays consistent.
#include "host/services/browser_services.h"

#include <doctest/doctest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "host/testing/fake_module_test_support.h"
#include "host/base/limits.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/wire/little_endian.h"
#include "srpc/browser_methods.h"
#include "srpc/srpc.h"

namespace vesk_host {
namespace {

using vesk::PpbRpcClient;
using vesk::SRPC_APP_ERROR;
using vesk::SRPC_OK;

// Drives the host's browser handlers from the module's side of the channel and then compares what
// came back with the host's own state. A case builds a FakeModule, creates resources through it,
// sends requests with PpbRpcClient, and reads the resource table, memory accounting, fault list
// and pending completions through module.host().state(). Two results are kept apart throughout:
// the SRPC result says whether the request was acceptable, while outputs such as pp_error or
// success carry the outcome. Cases that need to see composited frames hand the module a
// HeadlessFrameSink.
TEST_CASE("the browser's service lists the 60 methods after discovery") {
  FakeModule module;
  // The 60 browser methods plus service_discovery itself, which the next check finds on the first
  // line of the service text.
  CHECK(vesk::MethodCount(module.channel()->client) == 61);
  std::string text = module.host().browser_service_text();
  CHECK(text.rfind("service_discovery::C\nPPB_URLResponseInfo_", 0) == 0);
  // The newlines on both sides pin the whole line, so a longer method name ending in HasProperty
  // or a different signature would not match.
  CHECK(text.find("\nHasProperty:CCC:iC\n") != std::string::npos);
}

TEST_CASE("interfaces are exported by exact name only") {
  FakeModule module;
  struct Case {
    const char* name;
    int32_t exported;
  };
  // Versions must match exactly: PPB_URLRequestInfo is exported at 0.2 but not at 0.1, PPB_Audio
  // at 0.5 but not at 0.4. Letter case counts too, and the empty name is simply not exported.
  const Case kCases[] = {
      {"PPB_Core;0.3", 1},
      {"PPB_Graphics2D;0.3", 1},
      {"PPB_ImageData;0.3", 1},
      {"PPB_Instance;0.4", 1},
      {"PPB_Var(Deprecated);0.3", 1},
      {"PPB_URLLoader;0.1", 1},
      {"PPB_URLRequestInfo;0.2", 1},
      {"PPB_URLResponseInfo;0.1", 1},
      {"PPB_URLRequestInfo;0.1", 0},
      {"PPB_Core;0.4", 0},
      {"ppb_core;0.3", 0},
      {"PPB_Audio;0.5", 1},
      {"PPB_AudioConfig;0.5", 1},
      {"PPB_Audio;0.4", 0},
      {"", 0},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    // Starts at a value that is neither answer, so a handler that left the output unwritten would
    // fail the check. An unknown name is no protocol error: the call still returns SRPC_OK and
    // only the flag is 0.
    int32_t flag = -1;
    CHECK(PpbRpcClient::PPB_GetInterface(module.channel(), c.name, &flag) ==
          SRPC_OK);
    CHECK(flag == c.exported);
  }
}

TEST_CASE("Describe refuses an output too small for its record") {
  FakeModule module;
  const int32_t graphics = module.CreateGraphics(20, 10);
  const int32_t image = module.CreateImage(20, 10);
  REQUIRE(graphics != 0);
  REQUIRE(image != 0);
  struct Case {
    bool graphics;
    uint32_t capacity;
  };
  // An image record takes 16 bytes, so 15 is the closest miss; 0 and 4 are too short for the
  // graphics record.
  const Case cases[] = {{true, 0}, {true, 4}, {false, 8}, {false, 15}};
  for (const Case& c : cases) {
    CAPTURE(c.graphics);
    CAPTURE(c.capacity);
    // Guard bytes all round: nothing may be written, least of all past the
    // room offered. Capacity 0 offers no buffer at all.
    char buffer[32];
    memset(buffer, 0xA5, sizeof(buffer));
    char* room = c.capacity == 0 ? nullptr : buffer;
    // Goes in as the room offered and comes back as the bytes written, hence the zero expected
    // after a refusal.
    uint32_t byte_count = c.capacity;
    int32_t success = -1, opaque = -1, shm_fd = -1, shm_size = -1;
    // Taken afresh for each row, so that each refused Describe is shown to record exactly one
    // fault.
    size_t faults_before = module.host().state().faults().size();
    vesk::VeskSrpcError result =
        c.graphics
            ? PpbRpcClient::PPB_Graphics2D_Describe(module.channel(), graphics,
                                                    &byte_count, room, &opaque,
                                                    &success)
            : PpbRpcClient::PPB_ImageData_Describe(module.channel(), image,
                                                   &byte_count, room, &shm_fd,
                                                   &shm_size, &success);
    CHECK(result == SRPC_APP_ERROR);
    CHECK(success == 0);
    CHECK(byte_count == 0);
    // A refused Describe must not pass a descriptor along. Since CHECK carries on after a failure,
    // the next line closes one that arrived anyway.
    CHECK(shm_fd < 0);
    if (shm_fd >= 0) close(shm_fd);
    for (char byte : buffer) CHECK(static_cast<unsigned char>(byte) == 0xA5);
    CHECK(module.host().state().faults().size() == faults_before + 1);
  }
}

TEST_CASE("live images are capped by count, not only by bytes") {
  FakeModule module;
  // Each image holds a descriptor however small it is.
  std::vector<int32_t> images;
  // Image memory is rounded up to 64 KiB, so 256 images of one pixel take 16 MiB, far below the
  // 256 MiB memory cap. Only the descriptor count can stop the next one.
  for (uint32_t i = 0; i < kMaxModuleDescriptors; ++i) {
    int32_t image = module.CreateImage(1, 1);
    REQUIRE(image != 0);
    images.push_back(image);
  }
  CHECK(module.CreateImage(1, 1) == 0);
  // Must stay a REQUIRE: the next check calls back(), which is undefined on an empty list.
  REQUIRE_FALSE(module.host().state().faults().empty());
  // This string spells the limit out while the loop above uses the constant, so a change of limit
  // has to keep the two in agreement.
  CHECK(module.host().state().faults().back().find(
            "too many images: a module may hold 256 at once") !=
        std::string::npos);
  CHECK(module.host().state().memory().used_descriptors() ==
        kMaxModuleDescriptors);
  // Releasing one makes room for one.
  REQUIRE(PpbRpcClient::PPB_Core_ReleaseResource(module.channel(),
                                                 images.back()) == SRPC_OK);
  // The cap follows live images, not images ever created: the one release pays for this creation,
  // and the one after it is refused again.
  CHECK(module.CreateImage(1, 1) != 0);
  CHECK(module.CreateImage(1, 1) == 0);
}

TEST_CASE("images are shared memory the module can map") {
  FakeModule module;
  int32_t image = module.CreateImage(300, 200);
  REQUIRE(image != 0);
  char desc[16] = {};
  uint32_t desc_bytes = sizeof(desc);
  int32_t shm_fd = -1, shm_size = 0, success = 0;
  REQUIRE(PpbRpcClient::PPB_ImageData_Describe(module.channel(), image,
                                               &desc_bytes, desc, &shm_fd,
                                               &shm_size, &success) == SRPC_OK);
  CHECK(success == 1);
  CHECK(desc_bytes == 16);
  // The record is four little-endian 32-bit values: format, width, height and the bytes per row,
  // here 300 pixels * 4 = 1200.
  CHECK(ppapi_wire::LoadLE32(desc) == 0);
  CHECK(ppapi_wire::LoadLE32(desc + 4) == 300);
  CHECK(ppapi_wire::LoadLE32(desc + 8) == 200);
  CHECK(ppapi_wire::LoadLE32(desc + 12) == 1200);
  // 300 * 200 * 4 = 240000 bytes need four 64 KiB units, and 4 * 65536 = 262144.
  CHECK(shm_size == 262144);  // 240000 rounded up to 64 KiB
  void* pixels = mmap(nullptr, static_cast<size_t>(shm_size),
                      PROT_READ | PROT_WRITE, MAP_SHARED, shm_fd, 0);
  REQUIRE(pixels != MAP_FAILED);
  // Written through the module's mapping and read back through the host's image, which shows that
  // both views share the same pages and that Describe did not hand out a copy.
  static_cast<uint32_t*>(pixels)[0] = 0xFFABCDEFu;
  CHECK(module.host().state().resources().GetImage(image)->row(0)[0] ==
        0xFFABCDEFu);
  // The memory cannot be shrunk under the host.
  CHECK(ftruncate(shm_fd, 0) != 0);
  munmap(pixels, static_cast<size_t>(shm_size));
  close(shm_fd);

  int32_t format = -1, supported = -1;
  PpbRpcClient::PPB_ImageData_GetNativeImageDataFormat(module.channel(),
                                                       &format);
  CHECK(format == 0);
  PpbRpcClient::PPB_ImageData_IsImageDataFormatSupported(module.channel(), 1,
                                                         &supported);
  CHECK(supported == 1);
  PpbRpcClient::PPB_ImageData_IsImageDataFormatSupported(module.channel(), 2,
                                                         &supported);
  CHECK(supported == 0);
}

TEST_CASE("a flush composites the queued paint and queues its completion") {
  // Declared before the module that is given its address, so it is destroyed after it.
  HeadlessFrameSink sink(true);
  FakeModule module(&sink);
  int32_t graphics = module.CreateGraphics(4, 4);
  int32_t image = module.CreateImage(4, 4);
  REQUIRE(graphics != 0);
  REQUIRE(image != 0);
  int32_t bound = 0;
  PpbRpcClient::PPB_Instance_BindGraphics(module.channel(), module.instance(),
                                          graphics, &bound);
  CHECK(bound == 1);
  // A pixel off the diagonal, so swapped rows and columns would show in the sink.
  module.host().state().resources().GetImage(image)->mutable_row(2)[3] =
      0xFF010203u;
  const char kOrigin[8] = {};
  // The point is 8 bytes, two 32-bit coordinates. A rectangle of length 0 with a null pointer
  // stands for the whole image, which is why the pixel at row 2, column 3 arrives.
  CHECK(PpbRpcClient::PPB_Graphics2D_PaintImageData(module.channel(), graphics,
                                                    image, 8, kOrigin, 0,
                                                    nullptr) == SRPC_OK);
  // Painting only queues the operation; the sink receives nothing until the flush.
  CHECK(sink.frame_count() == 0);
  int32_t pp_error = 0;
  CHECK(PpbRpcClient::PPB_Graphics2D_Flush(module.channel(), graphics, 7,
                                           &pp_error) == SRPC_OK);
  // The frame is in the sink by the time Flush returns, but the module is told to expect a
  // separate completion, which is the one counted below.
  CHECK(pp_error == PP_OK_COMPLETIONPENDING);
  CHECK(sink.frame_count() == 1);
  CHECK(sink.latest().row(2)[3] == 0xFF010203u);
  CHECK(module.host().state().pending_completions() == 1);
  // A second flush before the completion went out is refused.
  CHECK(PpbRpcClient::PPB_Graphics2D_Flush(module.channel(), graphics, 8,
                                           &pp_error) == SRPC_OK);
  CHECK(pp_error == PP_ERROR_INPROGRESS);
  CHECK(module.host().state().pending_completions() == 1);
}

TEST_CASE("release counting follows the module's references") {
  FakeModule module;
  int32_t image = module.CreateImage(8, 8);
  REQUIRE(image != 0);
  ResourceTable& table = module.host().state().resources();
  CHECK(PpbRpcClient::PPB_Core_AddRefResource(module.channel(), image) ==
        SRPC_OK);
  CHECK(PpbRpcClient::PPB_Core_AddRefResource(module.channel(), image) ==
        SRPC_OK);
  // One reference from the creation plus the two added above.
  CHECK(table.ref_count(image) == 3);
  // More than it holds: refused, nothing changes.
  CHECK(PpbRpcClient::ReleaseResourceMultipleTimes(module.channel(), image,
                                                   4) == SRPC_APP_ERROR);
  CHECK(table.ref_count(image) == 3);
  CHECK(PpbRpcClient::ReleaseResourceMultipleTimes(module.channel(), image,
                                                   2) == SRPC_OK);
  CHECK(table.ref_count(image) == 1);
  CHECK(PpbRpcClient::PPB_Core_ReleaseResource(module.channel(), image) ==
        SRPC_OK);
  // Dropping the last reference removes the image and returns its bytes to the module's allowance,
  // and the stale id is then refused like an unknown one.
  CHECK_FALSE(table.Contains(image));
  CHECK(module.host().state().memory().used_bytes() == 0);
  CHECK(PpbRpcClient::PPB_Core_ReleaseResource(module.channel(), image) ==
        SRPC_APP_ERROR);
}

// doctest runs this case again from the top for each SUBCASE, so each one starts with a new module
// and the same two 4x4 resources, and whatever a subcase uses up does not reach the next.
TEST_CASE("hostile requests fail clearly and change nothing") {
  HeadlessFrameSink sink(true);
  FakeModule module(&sink);
  vesk::SrpcChannel* channel = module.channel();
  int32_t graphics = module.CreateGraphics(4, 4);
  int32_t image = module.CreateImage(4, 4);
  REQUIRE(graphics != 0);
  REQUIRE(image != 0);
  const char kPoint[8] = {};
  char rect[16];
  int32_t out = 0;

  SUBCASE("bad resource ids") {
    // Zero, a negative id, an id never handed out, and a live id of the wrong kind: an image where
    // a graphics context is needed.
    for (int32_t bad : {0, -1, 9999, image}) {
      CAPTURE(bad);
      CHECK(PpbRpcClient::PPB_Graphics2D_PaintImageData(
                channel, bad, image, 8, kPoint, 0, nullptr) == SRPC_APP_ERROR);
      CHECK(PpbRpcClient::PPB_Graphics2D_Flush(channel, bad, 1, &out) ==
            SRPC_APP_ERROR);
      // Shifted by 100 because the last value is a live image, whose reference count could rightly
      // be raised.
      CHECK(PpbRpcClient::PPB_Core_AddRefResource(channel, bad + 100) ==
            SRPC_APP_ERROR);
    }
    // The converse mix-up: the context is valid, but the id given as the image names a graphics
    // context.
    CHECK(PpbRpcClient::PPB_Graphics2D_PaintImageData(
              channel, graphics, graphics, 8, kPoint, 0, nullptr) ==
          SRPC_APP_ERROR);
    char desc[16];
    uint32_t desc_bytes = sizeof(desc);
    int32_t fd = -1, size = -1, success = -1;
    CHECK(PpbRpcClient::PPB_ImageData_Describe(channel, graphics, &desc_bytes,
                                               desc, &fd, &size,
                                               &success) == SRPC_APP_ERROR);
    CHECK(success == 0);
    CHECK(desc_bytes == 0);
    if (fd >= 0) close(fd);
    CHECK(PpbRpcClient::PPB_Instance_BindGraphics(
              channel, module.instance(), image, &out) == SRPC_APP_ERROR);
    CHECK(PpbRpcClient::PPB_Instance_BindGraphics(channel, 777, graphics,
                                                  &out) == SRPC_APP_ERROR);
    // A lower bound only: sixteen requests are refused above, twelve in the loop and four after
    // it.
    CHECK(module.host().state().faults().size() >= 10);
  }

  SUBCASE("oversized and malformed images") {
    struct Case {
      int32_t width, height, format;
    };
    // One past 16384 on either side, zero and negative sizes, and an unknown format. The
    // 16384x16384 row would need 16384 * 16384 * 4 bytes = 1 GiB, far over the memory cap.
    const Case kCases[] = {
        {16385, 1, 0}, {1, 16385, 0},     {0, 10, 0},
        {-5, 10, 0},   {16384, 16384, 0}, {10, 10, 9},
    };
    for (const Case& c : kCases) {
      CAPTURE(c.width);
      CAPTURE(c.height);
      CHECK(module.CreateImage(c.width, c.height, c.format) == 0);
      // A context is created without a format, so the 10x10 row that is bad only for its format
      // would be a valid context.
      if (c.format == 0) CHECK(module.CreateGraphics(c.width, c.height) == 0);
    }
    int32_t resource = -1;
    // Seven bytes cannot hold a width and a height of four bytes each. The output starts at -1 to
    // show that the refusal zeroes it.
    CHECK(PpbRpcClient::PPB_ImageData_Create(channel, module.instance(), 0, 7,
                                             "1234567", 0,
                                             &resource) == SRPC_APP_ERROR);
    CHECK(resource == 0);
    // Up to the memory cap and no further: 64 images of 1024x1024 fill
    // 256 MiB less what the two small resources hold.
    int created = 0;
    while (module.CreateImage(1024, 1024) != 0) ++created;
    // Each image takes 4 MiB, so 63 make 252 MiB. The 64th would need all of the remaining 4 MiB,
    // part of which the small resources occupy.
    CHECK(created == 63);
    CHECK(module.host().state().memory().used_bytes() <= kMaxModuleMemoryBytes);
  }

  SUBCASE("rectangles outside the image or malformed") {
    module.host().state().resources().GetImage(image)->mutable_row(0)[0] =
        0xFF0000FFu;
    struct Case {
      int32_t x, y, width, height;
      uint32_t bytes;
      vesk::VeskSrpcError expected;
    };
    // The INT32_MAX row guards the clipping arithmetic: x + width is 4294967294, which does not
    // fit in 32 signed bits, yet the rectangle must clip to nothing and not wrap round into the
    // image.
    const Case kCases[] = {
        {100, 100, 10, 10, 16, SRPC_OK},    // clipped to nothing
        {-8, -8, 1000, 1000, 16, SRPC_OK},  // clipped to the image
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 16, SRPC_OK},
        {0, 0, -1, 5, 16, SRPC_APP_ERROR},  // negative size
        {0, 0, 1, 1, 15, SRPC_APP_ERROR},   // wrong length
    };
    for (const Case& c : kCases) {
      CAPTURE(c.x);
      CAPTURE(c.bytes);
      ppapi_wire::StoreLE32(rect, static_cast<uint32_t>(c.x));
      ppapi_wire::StoreLE32(rect + 4, static_cast<uint32_t>(c.y));
      ppapi_wire::StoreLE32(rect + 8, static_cast<uint32_t>(c.width));
      ppapi_wire::StoreLE32(rect + 12, static_cast<uint32_t>(c.height));
      // The buffer is always 16 bytes; only the length sent varies, so the last row is refused for
      // its declared length although its rectangle is valid.
      CHECK(PpbRpcClient::PPB_Graphics2D_PaintImageData(
                channel, graphics, image, 8, kPoint, c.bytes, rect) ==
            c.expected);
      // The scroll distance is zero, so accepted scrolls leave the painted pixels where they are
      // for the check at the end.
      CHECK(PpbRpcClient::PPB_Graphics2D_Scroll(channel, graphics, c.bytes,
                                                rect, 8, kPoint) == c.expected);
    }
    // Four bytes hold just one coordinate of the point.
    CHECK(PpbRpcClient::PPB_Graphics2D_PaintImageData(channel, graphics, image,
                                                      4, kPoint, 0, nullptr) ==
          SRPC_APP_ERROR);
    int32_t pp_error = 0;
    CHECK(PpbRpcClient::PPB_Graphics2D_Flush(channel, graphics, 1, &pp_error) ==
          SRPC_OK);
    const Frame& frame =
        module.host().state().resources().GetGraphics(graphics)->frame();
    // The marked pixel comes from the second row, the accepted paint that covers the image. The
    // context is not bound in this subcase, so its own frame is read instead of the sink.
    CHECK(frame.row(0)[0] == 0xFF0000FFu);
  }

  SUBCASE("operations queued without a flush are capped") {
    size_t faults = module.host().state().faults().size();
    for (uint32_t i = 0; i < kMaxPendingOperations; ++i) {
      REQUIRE(PpbRpcClient::PPB_Graphics2D_PaintImageData(
                  channel, graphics, image, 8, kPoint, 0, nullptr) == SRPC_OK);
    }
    CHECK(PpbRpcClient::PPB_Graphics2D_PaintImageData(channel, graphics, image,
                                                      8, kPoint, 0, nullptr) ==
          SRPC_APP_ERROR);
    // Paints and scrolls share one cap: the queue was filled with paints alone, and a scroll is
    // refused as well.
    CHECK(PpbRpcClient::PPB_Graphics2D_Scroll(channel, graphics, 0, nullptr, 8,
                                              kPoint) == SRPC_APP_ERROR);
    CHECK(module.host().state().faults().size() == faults + 2);
    int32_t pp_error = 0;
    CHECK(PpbRpcClient::PPB_Graphics2D_Flush(channel, graphics, 1, &pp_error) ==
          SRPC_OK);
    // The flush emptied the queue, so a module that keeps flushing can go on painting.
    CHECK(PpbRpcClient::PPB_Graphics2D_PaintImageData(
              channel, graphics, image, 8, kPoint, 0, nullptr) == SRPC_OK);
  }

  SUBCASE("a flush without memory for its backing store fails") {
    // Used to answer PP_OK_COMPLETIONPENDING and complete with PP_OK
    // although the queued paints were dropped and nothing was drawn.
    int32_t large = module.CreateGraphics(1024, 1024);
    REQUIRE(large != 0);
    REQUIRE(PpbRpcClient::PPB_Instance_BindGraphics(channel, module.instance(),
                                                    large, &out) == SRPC_OK);
    // Showing another context makes the large one give its store back.
    REQUIRE(PpbRpcClient::PPB_Instance_BindGraphics(channel, module.instance(),
                                                    graphics, &out) == SRPC_OK);
    // Stops when less than 4 MiB is left, which is what the 1024x1024 context needs to get its
    // store back.
    while (module.CreateImage(1024, 1024) != 0) {
    }
    // Counted after the loop, so that a fault from the refused creation that ended it is not
    // mistaken for one from the flush.
    size_t faults = module.host().state().faults().size();
    // Still accepted with memory exhausted; the shortage only comes to light when the flush needs
    // the store.
    REQUIRE(PpbRpcClient::PPB_Graphics2D_PaintImageData(
                channel, large, image, 8, kPoint, 0, nullptr) == SRPC_OK);
    int32_t pp_error = 0;
    CHECK(PpbRpcClient::PPB_Graphics2D_Flush(channel, large, 1, &pp_error) ==
          SRPC_OK);
    CHECK(pp_error == PP_ERROR_NOMEMORY);
    // The error has already been given in pp_error, so a completion as well would report the same
    // flush twice.
    CHECK(module.host().state().pending_completions() == 0);
    CHECK(module.host().state().faults().size() == faults + 1);
    // The context that is shown still flushes.
    CHECK(PpbRpcClient::PPB_Graphics2D_Flush(channel, graphics, 2, &pp_error) ==
          SRPC_OK);
    CHECK(pp_error == PP_OK_COMPLETIONPENDING);
  }

  SUBCASE("unserved methods answer failure") {
    char owner[16];
    uint32_t owner_bytes = sizeof(owner);
    CHECK(PpbRpcClient::PPB_Instance_GetOwnerElementObject(
              channel, module.instance(), &owner_bytes, owner) ==
          SRPC_APP_ERROR);
    // The capacity of 16 that went in must come back as zero, so the module does not take its own
    // untouched buffer for a result.
    CHECK(owner_bytes == 0);
    CHECK(PpbRpcClient::PPB_Core_CallOnMainThread(channel, 0, 1, 0) ==
          SRPC_APP_ERROR);
  }
}

TEST_CASE("the window object is an object reference to the host") {
  FakeModule module;
  char bytes[64] = {};
  uint32_t byte_count = sizeof(bytes);
  REQUIRE(PpbRpcClient::PPB_Instance_GetWindowObject(
              module.channel(), module.instance(), &byte_count, bytes) ==
          SRPC_OK);
  CHECK(byte_count == 24);
  CHECK(ppapi_wire::LoadLE32(bytes) == 6);
  CHECK(ppapi_wire::LoadLE32(bytes + 8) == kWindowObjectId);
  // The object reference carries the host's process id. The handlers run on a thread of this test,
  // so that is the test's own pid.
  CHECK(ppapi_wire::LoadLE32(bytes + 16) == static_cast<uint32_t>(getpid()));
  // The element takes 24 bytes, as the first call showed.
  byte_count = 16;  // too small for an object element
  CHECK(PpbRpcClient::PPB_Instance_GetWindowObject(
            module.channel(), module.instance(), &byte_count, bytes) ==
        SRPC_APP_ERROR);
}

}  // namespace
}  // namespace vesk_host
