// Tests of the fragment framing: boundary sizes in both directions, the
// exact fragments on the wire, peeking, and refused or partial messages.
#include "srpc/message_channel.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "srpc/test_support.h"

namespace vesk {
namespace {

using testing::FirstFragment;
using testing::RawMessage;
using testing::SocketPair;
using testing::WordAt;

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Sends |data| split over |pieces| gather entries with |descs|.
int32_t SendPieces(MessageChannel* channel, std::vector<uint8_t>* data,
                   uint32_t pieces, std::vector<int32_t>* descs) {
  std::vector<ByteRange> entries;
  size_t size = data->size();
  size_t at = 0;
  for (uint32_t i = 0; i < pieces; ++i) {
    size_t length = i + 1 == pieces ? size - at : size / pieces;
    entries.push_back(
        ByteRange{data->data() + at, static_cast<uint32_t>(length)});
    at += length;
  }
  MessageHeader header{entries.data(), static_cast<uint32_t>(entries.size()),
                       descs->data(), static_cast<uint32_t>(descs->size()), 0};
  return Send(channel, &header);
}

struct Channels {
  SocketPair pair;
  MessageChannel* a = MessageChannelNew(pair.a());
  MessageChannel* b = MessageChannelNew(pair.b());
  ~Channels() {
    MessageChannelDelete(a);
    MessageChannelDelete(b);
  }
};

TEST_CASE("messages of every boundary size arrive intact") {
  const uint32_t kSizes[] = {0, 1, 65535, 65536, 65537, 65544, 100000, 200000};
  const uint32_t kDescs[] = {0, 1, 7, 8, 9, 16, 17};
  // Distinct descriptors (read ends of separate pipes), so that a sender
  // attaching the first 8 again to later fragments is caught.
  constexpr uint32_t kMostDescs = 17;
  int write_ends[kMostDescs];
  int read_ends[kMostDescs];
  for (uint32_t i = 0; i < kMostDescs; ++i) {
    read_ends[i] = testing::MakePipe(&write_ends[i]);
  }
  const int baseline = testing::OpenDescriptorCount();
  for (uint32_t size : kSizes) {
    for (uint32_t desc_count : kDescs) {
      if (size == 0 && desc_count == 0) continue;  // refused by receivers
      for (uint32_t pieces : {1u, 3u}) {
        CAPTURE(size);
        CAPTURE(desc_count);
        CAPTURE(pieces);
        Channels channels;
        std::vector<uint8_t> data = Pattern(size);
        std::vector<int32_t> descs(read_ends, read_ends + desc_count);
        int32_t sent = 0;
        std::thread sender(
            [&] { sent = SendPieces(channels.a, &data, pieces, &descs); });
        std::vector<uint8_t> got(size + 10, 0xEE);
        ByteRange range{got.data(), static_cast<uint32_t>(got.size())};
        int32_t slots[32];
        MessageHeader header{&range, 1, slots, 32, 0};
        int32_t received = Receive(channels.b, &header);
        sender.join();
        CHECK(sent == static_cast<int32_t>(size));
        REQUIRE(received == static_cast<int32_t>(size));
        CHECK(header.flags == 0);
        got.resize(size);
        CHECK(got == data);
        REQUIRE(header.descriptor_count == desc_count);
        for (uint32_t i = 0; i < desc_count; ++i) {
          CAPTURE(i);
          CHECK(testing::SameFile(slots[i], read_ends[i]));
          close(slots[i]);
        }
      }
    }
  }
  CHECK(testing::OpenDescriptorCount() == baseline);
  for (uint32_t i = 0; i < kMostDescs; ++i) {
    close(read_ends[i]);
    close(write_ends[i]);
  }
}

TEST_CASE("a long message goes out as fragments of the fixed layout") {
  struct Case {
    uint32_t size;
    uint32_t descs;
    // Per runtime message: its byte size and descriptor count.
    std::vector<std::pair<size_t, size_t>> records;
    // The header words of each record.
    std::vector<std::vector<uint32_t>> words;
  };
  const Case kCases[] = {
      {100000,
       0,
       {{65552, 0}, {34472, 0}},
       {{100000, 0, 65536, 0}, {34464, 0}}},
      {10, 20, {{26, 8}, {8, 8}, {8, 4}}, {{10, 20, 10, 8}, {0, 8}, {0, 4}}},
      {65544, 0, {{65552, 0}, {16, 0}}, {{65544, 0, 65536, 0}, {8, 0}}},
  };
  int write_end = -1;
  int read_end = testing::MakePipe(&write_end);
  for (const Case& c : kCases) {
    CAPTURE(c.size);
    CAPTURE(c.descs);
    SocketPair pair;
    MessageChannel* channel = MessageChannelNew(pair.a());
    std::vector<uint8_t> data = Pattern(c.size);
    std::vector<int32_t> descs(c.descs, read_end);
    int32_t sent = 0;
    std::thread sender([&] { sent = SendPieces(channel, &data, 1, &descs); });
    std::vector<uint8_t> reassembled;
    for (size_t r = 0; r < c.records.size(); ++r) {
      CAPTURE(r);
      RawMessage message;
      REQUIRE(testing::ReceiveRaw(pair.b(), &message));
      CHECK(message.bytes.size() == c.records[r].first);
      CHECK(message.descs.size() == c.records[r].second);
      for (int desc : message.descs) close(desc);
      const std::vector<uint32_t>& words = c.words[r];
      for (size_t w = 0; w < words.size(); ++w) {
        CHECK(WordAt(message.bytes, 4 * w) == words[w]);
      }
      reassembled.insert(reassembled.end(),
                         message.bytes.begin() + 4 * words.size(),
                         message.bytes.end());
    }
    sender.join();
    CHECK(sent == static_cast<int32_t>(c.size));
    CHECK(reassembled == data);
    CHECK_FALSE(testing::Readable(pair.b()));
    MessageChannelDelete(channel);
  }
  close(read_end);
  close(write_end);
}

TEST_CASE("peeking leaves the message for the next peek and receive") {
  Channels channels;
  std::vector<uint8_t> first = Pattern(100);
  std::vector<uint8_t> second = Pattern(70000);
  std::vector<int32_t> none;
  std::thread sender([&] {
    SendPieces(channels.a, &first, 1, &none);
    SendPieces(channels.a, &second, 2, &none);
  });
  for (int round = 0; round < 2; ++round) {
    CAPTURE(round);
    uint8_t head[8] = {};
    ByteRange range{head, sizeof(head)};
    MessageHeader header{&range, 1, nullptr, 0, 0};
    CHECK(Peek(channels.b, &header) == 8);
    CHECK(header.flags == kMessageDataTruncated);
    CHECK(std::vector<uint8_t>(head, head + 8) ==
          std::vector<uint8_t>(first.begin(), first.begin() + 8));
  }
  std::vector<uint8_t> got(200);
  ByteRange range{got.data(), static_cast<uint32_t>(got.size())};
  MessageHeader header{&range, 1, nullptr, 0, 0};
  REQUIRE(Receive(channels.b, &header) == 100);
  CHECK(std::vector<uint8_t>(got.begin(), got.begin() + 100) == first);

  std::vector<uint8_t> big(70000);
  ByteRange big_range{big.data(), static_cast<uint32_t>(big.size())};
  MessageHeader big_header{&big_range, 1, nullptr, 0, 0};
  CHECK(Receive(channels.b, &big_header) == 70000);
  CHECK(big == second);
  sender.join();
}

TEST_CASE("a send before start-up fails and sends nothing") {
  Channels channels;
  SetFragmentDataLimit(0);
  std::vector<uint8_t> data = Pattern(10);
  std::vector<int32_t> none;
  testing::DebugCapture capture;
  int32_t sent = SendPieces(channels.a, &data, 1, &none);
  std::string text = capture.Finish();
  SetFragmentDataLimit(kFragmentDataLimit);
  CHECK(sent == -22);
  CHECK(text ==
        "VK:   VeskSrpcModuleInit was not called.\n"
        "VK:   Send: first ComputeFragmentSize failed.\n");
  CHECK_FALSE(testing::Readable(channels.pair.b()));
}

TEST_CASE("malformed first fragments are refused") {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    bool peek;
    int32_t expected;
    const char* text;  // a line the refusal prints
  };
  const Case kCases[] = {
      {"short, peeked", std::vector<uint8_t>(10, 1), true, -1,
       "VK:   MessageChannelBufferFirstFragment: read failed (10).\n"},
      {"short, received", std::vector<uint8_t>(10, 1), false, -5,
       "VK:   Receive: read failed (10).\n"},
      {"zero totals, received", FirstFragment(0, 0, 0, 0, {}), false, -5,
       "VK:   Descriptor mismatch,  bytes 0 == 0 or descs 0 == 0.\n"},
      {"zero totals, peeked", FirstFragment(0, 0, 0, 0, {}), true, -5,
       "VK:   Peek: message length mismatch.\n"},
      {"fragment over totals", FirstFragment(4, 0, 8, 0, Pattern(8)), false, -5,
       "VK:   Descriptor mismatch,  bytes 8 > 4 or descs 0 > 0.\n"},
      {"more bytes than declared", FirstFragment(8, 0, 4, 0, Pattern(8)), false,
       -5, "VK:   Descriptor mismatch, bytes 4 < 8 or descs 0 < 0.\n"},
      {"empty fragment", FirstFragment(8, 0, 0, 0, {}), false, -5,
       "VK:   FragmentLengthIsSane: empty fragment.  Terminating.\n"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.name);
    Channels channels;
    REQUIRE(testing::SendRaw(channels.pair.a(), c.record) ==
            static_cast<long>(c.record.size()));
    std::vector<uint8_t> got(64);
    ByteRange range{got.data(), static_cast<uint32_t>(got.size())};
    MessageHeader header{&range, 1, nullptr, 0, 0};
    testing::DebugCapture capture;
    int32_t result =
        c.peek ? Peek(channels.b, &header) : Receive(channels.b, &header);
    std::string text = capture.Finish();
    CHECK(result == c.expected);
    CHECK(text.find(c.text) != std::string::npos);
  }
}

TEST_CASE("a later fragment that carries nothing ends the receive") {
  Channels channels;
  testing::SendRaw(channels.pair.a(), FirstFragment(20, 0, 10, 0, Pattern(10)));
  std::vector<uint8_t> empty;
  testing::PutWord(&empty, 0);
  testing::PutWord(&empty, 0);
  testing::SendRaw(channels.pair.a(), empty);
  std::vector<uint8_t> got(64);
  ByteRange range{got.data(), static_cast<uint32_t>(got.size())};
  MessageHeader header{&range, 1, nullptr, 0, 0};
  CHECK(Receive(channels.b, &header) == -5);
}

TEST_CASE("a peer that closes mid-message ends the receive") {
  Channels channels;
  testing::SendRaw(channels.pair.a(), FirstFragment(20, 0, 10, 0, Pattern(10)));
  channels.pair.CloseA();
  std::vector<uint8_t> got(64);
  ByteRange range{got.data(), static_cast<uint32_t>(got.size())};
  MessageHeader header{&range, 1, nullptr, 0, 0};
  CHECK(Receive(channels.b, &header) == -5);
  CHECK(Receive(channels.b, &header) == -5);  // end of stream
}

TEST_CASE("a short list still consumes the whole message") {
  Channels channels;
  std::vector<uint8_t> first = Pattern(100000);
  std::vector<uint8_t> second = Pattern(5);
  int write_end = -1;
  int read_end = testing::MakePipe(&write_end);
  const int baseline = testing::OpenDescriptorCount();
  std::vector<int32_t> descs(10, read_end);
  std::vector<int32_t> none;
  std::thread sender([&] {
    SendPieces(channels.a, &first, 1, &descs);
    SendPieces(channels.a, &second, 1, &none);
  });
  std::vector<uint8_t> got(1000);
  ByteRange range{got.data(), static_cast<uint32_t>(got.size())};
  int32_t slots[3];
  MessageHeader header{&range, 1, slots, 3, 0};
  CHECK(Receive(channels.b, &header) == 1000);
  CHECK(header.flags == (kMessageDataTruncated | kMessageDescriptorsTruncated));
  CHECK(header.descriptor_count == 3);
  CHECK(std::vector<uint8_t>(first.begin(), first.begin() + 1000) == got);
  for (int i = 0; i < 3; ++i) close(slots[i]);

  MessageHeader next{&range, 1, nullptr, 0, 0};
  CHECK(Receive(channels.b, &next) == 5);
  sender.join();
  CHECK(testing::OpenDescriptorCount() == baseline);
  close(read_end);
  close(write_end);
}

TEST_CASE("descriptors of a deleted channel's buffered fragment are closed") {
  int write_end = -1;
  int read_end = testing::MakePipe(&write_end);
  const int baseline = testing::OpenDescriptorCount();
  {
    Channels channels;
    std::vector<uint8_t> data = Pattern(4);
    std::vector<int32_t> descs(5, read_end);
    REQUIRE(SendPieces(channels.a, &data, 1, &descs) == 4);
    uint8_t head[4];
    ByteRange range{head, 4};
    MessageHeader header{&range, 1, nullptr, 0, 0};
    CHECK(Peek(channels.b, &header) == 4);
    CHECK(header.flags == kMessageDescriptorsTruncated);
  }
  CHECK(testing::OpenDescriptorCount() == baseline);
  close(read_end);
  close(write_end);
}

TEST_CASE("sending prints each fragment") {
  Channels channels;
  std::vector<uint8_t> data = Pattern(100000);
  std::vector<int32_t> none;
  std::string text;
  {
    testing::DebugCapture capture;
    std::thread receiver([&] {
      std::vector<uint8_t> got(100000);
      ByteRange range{got.data(), 100000};
      MessageHeader header{&range, 1, nullptr, 0, 0};
      Receive(channels.b, &header);
    });
    SendPieces(channels.a, &data, 1, &none);
    receiver.join();
    text = capture.Finish();
  }
  const char* kSendLines[] = {
      "VK:   Send: new message, bytes 100000, descs 0.\n",
      "VK:   Send: first fragment, bytes 65536, descs 0.\n",
      "VK:   Send: first send succeeded.\n",
      "VK:   Send: next fragment, bytes 34464, descs 0.\n",
      "VK:   Send: complete send, sent 100000 bytes and 0 descs.\n",
      "VK:   Receive: waiting for message.\n",
      "VK:   Receive: new message, bytes 100000, descs 0.\n",
      "VK:   Receive: first fragment, bytes 65536, descs 0.\n",
      "VK:   Receive: next fragment, bytes 34464, descs 0.\n",
      "VK:   Receive: succeeded, read 100000 bytes and 0 descs.\n",
  };
  for (const char* line : kSendLines) {
    CAPTURE(std::string(line));
    CHECK(text.find(line) != std::string::npos);
  }
}

}  // namespace
}  // namespace vesk
