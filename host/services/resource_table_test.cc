// Tests of the per-module resource table: ids name only live resources of
// their own kind, and reference counts are checked before they change.
#include "host/services/resource_table.h"

#include <doctest/doctest.h>

#include <initializer_list>

namespace vesk_host {
namespace {

// The two helpers build 2 by 2 objects charged to a MemoryBudget, and the cases put them in a
// table and check ids, counts and the bytes still in use. The budget serves as the witness that an
// object was really destroyed. Each case declares it before the table, so it is destroyed after
// the table and what the table holds.
std::shared_ptr<ImageBuffer> Image(MemoryBudget* budget) {
  std::string error;
  return ImageBuffer::Create(0, Size{2, 2}, budget, &error);
}

std::shared_ptr<Graphics2D> Graphics(MemoryBudget* budget) {
  std::string error;
  return Graphics2D::Create(Size{2, 2}, false, budget, &error);
}

TEST_CASE("ids name only their own kind and are never reused") {
  MemoryBudget budget;
  ResourceTable table;
  int32_t image = table.AddImage(Image(&budget));
  int32_t graphics = table.AddGraphics(Graphics(&budget));
  CHECK(image > 0);
  CHECK(graphics > image);
  CHECK(table.GetImage(image).get() != nullptr);
  CHECK(table.GetGraphics(image).get() == nullptr);
  CHECK(table.GetGraphics(graphics).get() != nullptr);
  CHECK(table.GetImage(graphics).get() == nullptr);
  // These are the failure value, a negative id, one not handed out yet and both ends of the range.
  // CAPTURE names the value in the report when a check fails.
  for (int32_t bad : {0, -1, 12345, INT32_MIN, INT32_MAX}) {
    CAPTURE(bad);
    CHECK(table.GetImage(bad).get() == nullptr);
    CHECK(table.GetGraphics(bad).get() == nullptr);
    CHECK_FALSE(table.AddRef(bad));
    CHECK_FALSE(table.Release(bad, 1));
  }
  CHECK(table.Release(image, 1));
  CHECK_FALSE(table.Contains(image));
  int32_t next = table.AddImage(Image(&budget));
  // The first two ids are 1 and 2. With 1 released the next must be 3, not 1 again, or an old id
  // could name a new object.
  CHECK(next > graphics);
}

TEST_CASE("releases count references and refuse counts out of range") {
  MemoryBudget budget;
  ResourceTable table;
  int32_t id = table.AddImage(Image(&budget));
  REQUIRE(table.AddRef(id));
  REQUIRE(table.AddRef(id));
  CHECK(table.ref_count(id) == 3);
  // Three references are held, so 4 is too many, and 0 and -2 are below the minimum. The count
  // must still be 3 after all three refusals.
  CHECK_FALSE(table.Release(id, 4));
  CHECK_FALSE(table.Release(id, 0));
  CHECK_FALSE(table.Release(id, -2));
  CHECK(table.ref_count(id) == 3);
  CHECK(table.Release(id, 2));
  CHECK(table.ref_count(id) == 1);
  CHECK(table.Release(id, 1));
  CHECK_FALSE(table.Contains(id));
  CHECK(budget.used_bytes() == 0);
}

TEST_CASE("a released image stays alive while a paint still holds it") {
  MemoryBudget budget;
  ResourceTable table;
  int32_t id = table.AddImage(Image(&budget));
  std::shared_ptr<ImageBuffer> held = table.GetImage(id);
  REQUIRE(table.Release(id, 1));
  // The table's entry is gone, but |held| still owns the image, so its bytes stay charged until
  // the reset.
  CHECK(budget.used_bytes() > 0);
  held.reset();
  CHECK(budget.used_bytes() == 0);
}

TEST_CASE("the table is capped") {
  MemoryBudget budget;
  ResourceTable table(2);
  CHECK(table.AddImage(Image(&budget)) != 0);
  CHECK(table.AddImage(Image(&budget)) != 0);
  // Two entries fill the table, so the third image gets 0.
  CHECK(table.AddImage(Image(&budget)) == 0);
  CHECK(table.AddImage(nullptr) == 0);
}

}  // namespace
}  // namespace vesk_host
