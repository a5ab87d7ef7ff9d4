// Connection and embed slots: the limits in all and by address, slots
// freed when their holder ends, and closed embeds counted as ending.
#include "host/server/connection_slots.h"

#include <doctest/doctest.h>

#include <vector>

#include "host/server/embed_slots.h"

namespace vesk_host {
namespace {

TEST_CASE("connection slots are limited in all and by address") {
  std::shared_ptr<ConnectionSlots> slots = ConnectionSlots::Create(5, 2);
  std::vector<std::unique_ptr<ConnectionSlots::Slot>> held;
  for (const char* address : {"10.0.0.1", "10.0.0.1"}) {
    held.push_back(slots->Take(address));
    CHECK((held.back() != nullptr));
  }
  CHECK((slots->Take("10.0.0.1") == nullptr));
  for (const char* address : {"10.0.0.2", "10.0.0.2", "10.0.0.3"}) {
    held.push_back(slots->Take(address));
    CHECK((held.back() != nullptr));
  }
  // Every slot is taken, whoever asks.
  CHECK((slots->Take("10.0.0.4") == nullptr));
  CHECK(slots->taken() == 5);
  held.erase(held.begin());
  CHECK(slots->taken() == 4);
  CHECK((slots->Take("10.0.0.1") != nullptr));  // freed again at once
  CHECK(slots->taken() == 4);
  held.clear();
  CHECK(slots->taken() == 0);
}

TEST_CASE("a closed embed's slot is free at once and counts as ending") {
  std::shared_ptr<EmbedSlots> slots = EmbedSlots::Create(2, 1);
  std::string why;
  std::shared_ptr<EmbedSlots::Slot> first = slots->Take(&why);
  std::shared_ptr<EmbedSlots::Slot> second = slots->Take(&why);
  REQUIRE((first != nullptr));
  REQUIRE((second != nullptr));
  CHECK((slots->Take(&why) == nullptr));
  CHECK(why.find("too many modules") != std::string::npos);
  first->Close();
  first->Close();  // once is enough
  CHECK(slots->open() == 1);
  CHECK(slots->ending() == 1);
  std::shared_ptr<EmbedSlots::Slot> third = slots->Take(&why);
  REQUIRE((third != nullptr));
  // Two open and one ending: the ending ones are full too.
  second->Close();
  CHECK((slots->Take(&why) == nullptr));
  CHECK(why.find("shutting down") != std::string::npos);
  first.reset();  // its module has ended
  CHECK((slots->Take(&why) != nullptr));
  second.reset();
  third.reset();
  CHECK(slots->open() == 0);
  CHECK(slots->ending() == 0);
}

}  // namespace
}  // namespace vesk_host
