// Tests of the compositor's 2D contexts: queued operations apply only at
// flush time, rectangles are clipped, and sizes are capped.
#include "host/graphics/graphics_2d.h"

#include <doctest/doctest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "host/graphics/compositor.h"
#include "host/graphics/frame_sink.h"
#include "host/graphics/image_buffer.h"
#include "host/base/limits.h"

namespace vesk_host {
namespace {

// Exercises Graphics2D, ImageBuffer and Compositor through their public calls and reads single
// frame words back. Test images hold base + y * 16 + x at (x, y), so an expected word names the
// pixel it came from: 0xFF000023 is column 3 of row 2. Drawing cases queue operations on a small
// context, call ApplyPending and inspect the frame; the others create objects and watch the byte
// count of a MemoryBudget. Each budget is declared before the objects charged to it, because an
// ImageBuffer returns its bytes through a plain pointer when destroyed.
std::shared_ptr<ImageBuffer> FilledImage(
    MemoryBudget* budget, Size size, uint32_t base,
    int32_t format = kImageFormatBgraPremul) {
  std::string error;
  auto image = ImageBuffer::Create(format, size, budget, &error);
  REQUIRE(image.get() != nullptr);
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      // Words are unique only up to 16 columns; in a wider image (16, 0) and (0, 1) both hold base
      // + 16.
      image->mutable_row(y)[x] = base + static_cast<uint32_t>(y * 16 + x);
    }
  }
  return image;
}

// REQUIRE ends the test case when creation fails, so callers use the result without a null check.
std::unique_ptr<Graphics2D> Context(MemoryBudget* budget, Size size) {
  std::string error;
  auto context = Graphics2D::Create(size, false, budget, &error);
  REQUIRE(context.get() != nullptr);
  return context;
}

// Shows only operations already applied. The coordinates are passed on unchecked, so they must lie
// inside the context.
uint32_t At(const Graphics2D& context, int32_t x, int32_t y) {
  return context.frame().row(y)[x];
}

TEST_CASE("a paint reaches the backing store only at flush") {
  MemoryBudget budget;
  auto context = Context(&budget, Size{4, 3});
  auto image = FilledImage(&budget, Size{4, 3}, 0xFF000000u);
  context->QueuePaint(image, Point{0, 0}, nullptr);
  // The image holds 0xFF000011 here, so a 0 proves the paint is still waiting.
  CHECK(At(*context, 1, 1) == 0u);
  // The image is read at flush time, not when the paint was queued.
  image->mutable_row(1)[1] = 0xFF123456u;
  context->ApplyPending();
  CHECK(At(*context, 1, 1) == 0xFF123456u);
  CHECK(At(*context, 3, 2) == 0xFF000023u);
  CHECK(context->pending_count() == 0);
}

TEST_CASE("paints are clipped to the image and to the context") {
  // One paint of a 4x3 image into a fresh 4x3 context. top_left places the image's own origin, so
  // a source rectangle selects pixels without shifting them: source {1, 1, 2, 1} at {0, 0} shows
  // image pixel (1, 1) at context (1, 1).
  struct Case {
    const char* name;
    Point top_left;
    bool has_source;
    Rect source;
    // Expected word at context (x, y), 0 meaning untouched.
    int32_t x, y;
    uint32_t expected;
  };
  // With offset {2, 1}, context (3, 2) shows image (1, 1), hence 0x11; with {-3, -2}, context (0,
  // 0) shows image (3, 2), hence 0x23. In the INT32_MAX row, origin plus extent does not fit 32
  // bits, and the paint must still come out empty.
  const Case kCases[] = {
      {"whole image at origin", {0, 0}, false, {}, 2, 1, 0xFF000012u},
      {"offset into the context", {2, 1}, false, {}, 3, 2, 0xFF000011u},
      {"offset left of the context", {-3, -2}, false, {}, 0, 0, 0xFF000023u},
      {"far outside", {1000000, 5}, false, {}, 0, 0, 0u},
      {"source rectangle", {0, 0}, true, {1, 1, 2, 1}, 1, 1, 0xFF000011u},
      {"source rectangle excludes", {0, 0}, true, {1, 1, 2, 1}, 0, 0, 0u},
      {"source beyond the image",
       {0, 0},
       true,
       {3, 2, 50, 50},
       3,
       2,
       0xFF000023u},
      {"source far outside", {0, 0}, true, {-100, -100, 5, 5}, 0, 0, 0u},
      {"huge offset does not overflow",
       {INT32_MAX, INT32_MAX},
       true,
       {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX},
       0,
       0,
       0u},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    MemoryBudget budget;
    // A new context per row, so a 0 cannot be confused with pixels left by an earlier row.
    auto context = Context(&budget, Size{4, 3});
    auto image = FilledImage(&budget, Size{4, 3}, 0xFF000000u);
    context->QueuePaint(image, c.top_left, c.has_source ? &c.source : nullptr);
    context->ApplyPending();
    CHECK(At(*context, c.x, c.y) == c.expected);
  }
}

TEST_CASE("RGBA images are converted to the frame's word order") {
  MemoryBudget budget;
  auto context = Context(&budget, Size{1, 1});
  auto image = FilledImage(&budget, Size{1, 1}, 0, kImageFormatRgbaPremul);
  image->mutable_row(0)[0] = 0xFF332211u;  // bytes R=11 G=22 B=33 A=FF
  context->QueuePaint(image, Point{0, 0}, nullptr);
  context->ApplyPending();
  // Red 0x11 moves from the lowest byte to bits 16 to 23 and blue 0x33 the other way; green and
  // alpha stay in place.
  CHECK(At(*context, 0, 0) == 0xFF112233u);
}

TEST_CASE("scroll moves pixels inside the clip only") {
  MemoryBudget budget;
  auto context = Context(&budget, Size{4, 4});
  auto image = FilledImage(&budget, Size{4, 4}, 0xFF000000u);
  // Left pending on purpose: each subcase queues its scroll behind this paint, so one flush must
  // run both in order. Doctest restarts the case for each subcase, so the image is unscrolled
  // every time.
  context->QueuePaint(image, Point{0, 0}, nullptr);
  SUBCASE("down and right over the whole context") {
    context->QueueScroll(nullptr, Point{1, 1});
    context->ApplyPending();
    // (1, 1) takes the old (0, 0) and (3, 3) the old (2, 2). Source and target overlap, so copying
    // in the wrong order would spread pixels that had already moved.
    CHECK(At(*context, 1, 1) == 0xFF000000u);
    CHECK(At(*context, 3, 3) == 0xFF000022u);
    CHECK(At(*context, 0, 0) == 0xFF000000u);  // uncovered: unchanged
  }
  SUBCASE("up and left") {
    context->QueueScroll(nullptr, Point{-1, -2});
    context->ApplyPending();
    // (0, 0) takes the old (1, 2), 0x21, and (2, 1) the old (3, 3), 0x33. The overlap now runs the
    // opposite way from the first subcase.
    CHECK(At(*context, 0, 0) == 0xFF000021u);
    CHECK(At(*context, 2, 1) == 0xFF000033u);
  }
  SUBCASE("clip limits what moves") {
    Rect clip{1, 1, 2, 2};
    context->QueueScroll(&clip, Point{1, 0});
    context->ApplyPending();
    // The clip spans columns 1 and 2, so (2, 1) takes 0x11 from (1, 1). Had the move crossed the
    // clip's edge, (3, 1) would hold 0x12.
    CHECK(At(*context, 2, 1) == 0xFF000011u);
    CHECK(At(*context, 3, 1) == 0xFF000013u);  // outside the clip
  }
  SUBCASE("clip outside the context and huge amounts do nothing") {
    Rect clip{100, 100, 5, 5};
    context->QueueScroll(&clip, Point{1, 1});
    // INT32_MIN cannot be negated in 32 bits, and adding a coordinate to INT32_MAX can overflow,
    // so these amounts probe the clipping arithmetic.
    context->QueueScroll(nullptr, Point{INT32_MIN, INT32_MAX});
    context->ApplyPending();
    CHECK(At(*context, 3, 3) == 0xFF000033u);
  }
}

TEST_CASE("replace needs an image of the context's size") {
  MemoryBudget budget;
  auto context = Context(&budget, Size{2, 2});
  // The size mismatch is reported when queuing, not at the flush.
  CHECK_FALSE(context->QueueReplace(FilledImage(&budget, Size{3, 2}, 0)));
  context->QueuePaint(FilledImage(&budget, Size{2, 2}, 0xFF000000u),
                      Point{0, 0}, nullptr);
  // The test keeps no pointer to this image, so the queued operation has to keep it alive until
  // ApplyPending.
  CHECK(context->QueueReplace(FilledImage(&budget, Size{2, 2}, 0xFF000100u)));
  // A replacement covers the whole context, so the earlier paint is dropped and one operation
  // remains, not two.
  CHECK(context->pending_count() == 1);
  context->ApplyPending();
  // The different base tells the two images apart: the paint alone would give 0xFF000011.
  CHECK(At(*context, 1, 1) == 0xFF000111u);
}

TEST_CASE("the operations queued between two flushes are capped") {
  // Used to grow without bound: a module that paints and never flushes made
  // the host's queue, and so its memory, as long as it liked.
  MemoryBudget budget;
  auto context = Context(&budget, Size{2, 2});
  auto image = FilledImage(&budget, Size{2, 2}, 0xFF000000u);
  for (uint32_t i = 0; i < kMaxPendingOperations; ++i) {
    REQUIRE(context->QueuePaint(image, Point{0, 0}, nullptr));
  }
  // Paints and scrolls share one limit, and a refused operation leaves the count unchanged.
  CHECK_FALSE(context->QueuePaint(image, Point{0, 0}, nullptr));
  CHECK_FALSE(context->QueueScroll(nullptr, Point{1, 0}));
  CHECK(context->pending_count() == kMaxPendingOperations);
  // A flush empties the queue; a replacement drops what it hides.
  CHECK(context->ApplyPending());
  CHECK(context->QueueScroll(nullptr, Point{1, 0}));
  CHECK(context->QueueReplace(image));
  CHECK(context->pending_count() == 1);
}

TEST_CASE("sizes and memory are capped") {
  struct Case {
    Size size;
    bool ok;
  };
  // The longest side passes with a height of 1 but not squared: there each side is in range and
  // the byte total is what fails.
  const Case kCases[] = {
      {{0, 10}, false},
      {{10, -1}, false},
      {{kMaxImageDimension + 1, 1}, false},
      {{kMaxImageDimension, 1}, true},
      {{kMaxImageDimension, kMaxImageDimension}, false},  // 1 GiB
      {{1, 1}, true},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.size.width);
    CAPTURE(c.size.height);
    MemoryBudget budget;
    std::string error;
    // The temporary context dies with this statement, so the image below starts from an empty
    // budget.
    CHECK((Graphics2D::Create(c.size, false, &budget, &error).get() !=
           nullptr) == c.ok);
    CHECK((ImageBuffer::Create(0, c.size, &budget, &error).get() != nullptr) ==
          c.ok);
    CHECK(budget.used_bytes() == 0);  // both gone again
  }
}

// Under AddressSanitizer a limit on the address space stops the sanitizer
// itself, so the allocation failure cannot be staged there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

// This process's address space in bytes; 0 when unreadable.
uint64_t AddressSpaceBytes() {
  FILE* file = fopen("/proc/self/status", "r");
  if (file == nullptr) return 0;
  char line[256];
  // Stays 0 if no VmSize line turns up, which the caller treats like an unreadable file.
  unsigned long long kib = 0;
  while (fgets(line, sizeof(line), file) != nullptr) {
    if (sscanf(line, "VmSize: %llu kB", &kib) == 1) break;
  }
  fclose(file);
  return kib * 1024;
}

TEST_CASE("a context whose store cannot be allocated gives its memory back") {
  // Used to keep the context's bytes counted for good when the allocation
  // of its backing store failed.
  if (!kAddressSpaceCanBeLimited) return;
  uint64_t used = AddressSpaceBytes();
  REQUIRE(used > 0);
  // The limit goes into a child process, since it would starve the tests that run after this one.
  pid_t child = fork();
  REQUIRE(child >= 0);
  if (child == 0) {
    // Room for small allocations, not for a 64 MiB store.
    struct rlimit limit;
    // RLIMIT_AS counts reserved address space, so the large allocation fails at once, before a
    // page is touched.
    limit.rlim_cur = limit.rlim_max = used + (16u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    MemoryBudget budget;
    std::string error;
    bool created =
        Graphics2D::Create(Size{4096, 4096}, false, &budget, &error) != nullptr;
    // Exit status 0 means creation failed and the budget is back at zero, 1 that bytes stayed
    // counted, 2 that the limit could not be set, 3 that the store was allocated after all. _exit
    // skips the exit handlers and stdio buffers copied from the parent.
    _exit(created ? 3 : budget.used_bytes() == 0 ? 0 : 1);
  }
  int status = 0;
  REQUIRE(waitpid(child, &status, 0) == child);
  // A child ended by a signal, for example after an uncaught exception, fails here.
  REQUIRE(WIFEXITED(status));
  CHECK(WEXITSTATUS(status) == 0);
}

TEST_CASE("image memory is rounded, sealed and counted until released") {
  MemoryBudget budget(3 * kAllocationGranularity);
  std::string error;
  // 8193 * 2 * 4 = 65544 pixel bytes, which round up to two units of the three in the budget.
  auto image = ImageBuffer::Create(0, Size{8193, 2}, &budget, &error);
  REQUIRE(image.get() != nullptr);
  CHECK(image->shm_size() == 2 * kAllocationGranularity);
  CHECK(budget.used_bytes() == 2 * kAllocationGranularity);
  // Needs two units with one left. The refusal must count nothing, or the final check for 0 would
  // fail.
  CHECK(ImageBuffer::Create(0, Size{8193, 2}, &budget, &error).get() ==
        nullptr);
  CHECK(ImageBuffer::Create(7, Size{1, 1}, &budget, &error).get() == nullptr);
  image.reset();
  CHECK(budget.used_bytes() == 0);
}

TEST_CASE("a context no instance shows gives its memory back until used") {
  MemoryBudget budget;
  HeadlessFrameSink sink(true);
  Compositor compositor(&sink);
  std::string error;
  std::shared_ptr<Graphics2D> first =
      Graphics2D::Create(Size{100, 100}, false, &budget, &error);
  std::shared_ptr<Graphics2D> second =
      Graphics2D::Create(Size{100, 100}, false, &budget, &error);
  REQUIRE(first.get() != nullptr);
  REQUIRE(second.get() != nullptr);
  compositor.Bind(1, first);
  compositor.Bind(2, first);
  // Still shown by instance 2: keeps its store.
  compositor.Bind(1, second);
  CHECK(first->has_backing_store());
  compositor.Unbind(2);
  // Losing the last binding frees the store even though the test still holds the context.
  CHECK_FALSE(first->has_backing_store());
  // Only second is charged now: 100 * 100 * 4 bytes.
  CHECK(budget.used_bytes() == 40000);
  // Used again: a fresh transparent store, painted and flushed as before.
  auto image = FilledImage(&budget, Size{100, 100}, 0xFF000000u);
  first->QueuePaint(image, Point{0, 0}, nullptr);
  // False says no frame was shown, yet the queue was applied, as the next two checks prove.
  CHECK_FALSE(compositor.Flush(first.get()));  // not shown anywhere
  CHECK(first->has_backing_store());
  CHECK(At(*first, 1, 0) == 0xFF000001u);
  CHECK(compositor.Flush(second.get()));
  // The flush of the unbound context sent nothing to the sink, so this is the first frame.
  CHECK(sink.frame_count() == 1);
  CHECK(sink.latest_instance() == 1);
}

}  // namespace
}  // namespace vesk_host
