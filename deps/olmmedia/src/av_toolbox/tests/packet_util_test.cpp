/*
 * Tests the packet helpers by looking straight into the AVPacket fields and buffers they produce.
 * The factory tests cover payload copies, zeroed padding and default fields; the clone tests tell
 * a shared buffer from a copied one by comparing data pointers. Dirty and NewPacketsAreFresh work
 * together: packets are filled, released on this or another thread, and newly made ones are then
 * compared with what av_packet_alloc gives. The last tests feed small hand-written H.264 streams
 * to the trimming function and check the extended packet record.
 */
#include "av_toolbox/packet_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {
namespace {

TEST(PacketFactories, PayloadIsCopiedAndPaddingZeroed) {
  const uint8_t bytes[] = {1, 2, 3};
  std::shared_ptr<AVPacket> key = NewPacketFromBuf(bytes, 3, 10, 9, true, 2);
  ASSERT_EQ(key->size, 3);
  EXPECT_EQ(key->data[2], 3);
  EXPECT_EQ(key->flags, AV_PKT_FLAG_KEY);
  EXPECT_EQ(key->pts, 10);
  EXPECT_EQ(key->dts, 9);
  EXPECT_EQ(key->stream_index, 2);
  // FFmpeg's bitstream readers may read past the end of the payload, so the bytes after it must
  // exist and be zero. The loop starts at data[3], the first byte after the three copied ones.
  for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) ASSERT_EQ(key->data[3 + i], 0);
  EXPECT_EQ(NewPacketFromBuf(bytes, 3, 0, 0, false, 0)->flags, 0);

  std::shared_ptr<AVPacket> sized = NewPacketWithSize(5);
  EXPECT_EQ(sized->size, 5);
  EXPECT_GE(sized->buf->size, size_t{5 + AV_INPUT_BUFFER_PADDING_SIZE});
  for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i) ASSERT_EQ(sized->data[5 + i], 0);

  // A null payload of size 0 still gives a usable packet: data stays null, the single time 77
  // fills both pts and dts, and the key flag is set.
  std::shared_ptr<AVPacket> empty = NewAACPacket(nullptr, 0, 77, 1);
  EXPECT_EQ(empty->size, 0);
  EXPECT_EQ(empty->data, nullptr);
  EXPECT_EQ(empty->pts, 77);
  EXPECT_EQ(empty->dts, 77);
  EXPECT_EQ(empty->flags, AV_PKT_FLAG_KEY);
  EXPECT_EQ(NewPacket()->pos, -1);
}

TEST(PacketFactories, CloneSharesReferenceCountedPayload) {
  const uint8_t bytes[] = {9, 8, 7, 6};
  std::shared_ptr<AVPacket> source = NewPacketFromBuf(bytes, 4, 1, 1, true, 0);
  std::shared_ptr<OLMPacket> clone = CloneOLMPacket(source);
  // Equal data pointers prove that the clone took a reference to the buffer instead of copying the
  // bytes.
  EXPECT_EQ(clone->data, source->data);
  EXPECT_EQ(clone->pts, 1);
  EXPECT_EQ(CloneAVPacket(nullptr), nullptr);

  // This packet has data but no AVBufferRef behind it, so there is nothing to take a reference to.
  // The clone has to copy the four bytes, since the stack array would not outlive this test.
  uint8_t unowned[4] = {1, 2, 3, 4};
  std::shared_ptr<AVPacket> borrowed = NewPacket();
  borrowed->data = unowned;
  borrowed->size = 4;
  std::shared_ptr<AVPacket> copy = CloneAVPacket(borrowed);
  EXPECT_NE(copy->data, unowned);
  EXPECT_EQ(copy->data[3], 4);
}

// A packet with every field changed and a payload, side data and an opaque
// reference of its own.
void Dirty(AVPacket* packet) {
  // The ASSERT macros return from the enclosing function, which is why Dirty returns void. A
  // failure here ends Dirty but not the test that called it.
  ASSERT_EQ(av_new_packet(packet, 100), 0);
  ASSERT_NE(av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, 8), nullptr);
  packet->opaque_ref = av_buffer_alloc(4);
  // The opaque pointer is not owned by the packet; pointing it at the packet itself just gives a
  // value that differs from the null default.
  packet->opaque = packet;
  packet->pts = 5;
  packet->dts = 4;
  packet->duration = 3;
  packet->pos = 1234;
  packet->flags = AV_PKT_FLAG_KEY | AV_PKT_FLAG_CORRUPT;
  packet->stream_index = 7;
  packet->time_base = AVRational{1, 90000};
}

// Packets come from NewPacket as av_packet_alloc makes them, also after
// others were released on this thread or another, and a released packet
// lets its payload go.
TEST(PacketFactories, NewPacketsAreFresh) {
  AVPacket* fresh = av_packet_alloc();
  auto expectFresh = [&](const std::shared_ptr<AVPacket>& packet, const char* when) {
    // Comparing the bytes of the whole struct also covers fields that no check here names, which a
    // list of single comparisons would miss.
    EXPECT_EQ(std::memcmp(packet.get(), fresh, sizeof(AVPacket)), 0) << when;
  };
  for (const bool otherThread : {false, true}) {
    const char* when = otherThread ? "released on another thread" : "released here";
    std::vector<std::shared_ptr<AVPacket>> packets;
    std::vector<AVBufferRef*> payloads;
    for (int i = 0; i < 40; ++i) {
      packets.push_back(NewPacket());
      Dirty(packets.back().get());
      // An extra reference keeps each payload alive after its packet is gone, so its count can
      // still be read.
      payloads.push_back(av_buffer_ref(packets.back()->buf));
    }
    if (otherThread) {
      // The vector is moved into the lambda so that the packets are destroyed on the other thread.
      // The join makes sure this has finished before the counts are read.
      std::thread([moved = std::move(packets)]() mutable { moved.clear(); }).join();
    } else {
      packets.clear();
    }
    for (AVBufferRef*& payload : payloads) {
      // A count of 1 means that only the test's own reference is left; 2 would mean that the
      // released packet still held its payload.
      EXPECT_EQ(av_buffer_get_ref_count(payload), 1) << when;
      av_buffer_unref(&payload);
    }
    for (int i = 0; i < 40; ++i) expectFresh(NewPacket(), when);
    std::shared_ptr<AVPacket> sized = NewPacketWithSize(16);
    EXPECT_EQ(sized->size, 16) << when;
    EXPECT_EQ(sized->side_data_elems, 0) << when;
    EXPECT_EQ(sized->pts, AV_NOPTS_VALUE) << when;
  }
  av_packet_free(&fresh);
}

// One input stream and the offset at which the output should begin. With 18 input bytes and cutAt
// 12, the output must be the last 6 bytes.
struct NaluCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int cutAt;  // -1: the input itself comes back
};

// In H.264 the low five bits of the first unit byte give its type: 9 is a delimiter, 6 is SEI, and
// 0x65 & 0x1f is 5, an IDR slice. In the third case the cut is at 7, not 6, so the four-byte code
// loses its first zero and the output starts with 0, 0, 1, 0x65.
TEST(RemoveNaluPacketUselessData, CutsLeadingSeiAndDelimiters) {
  const std::vector<NaluCase> cases = {
      {"idr first", {0, 0, 0, 1, 0x65, 1, 2}, -1},
      {"four-byte codes", {0, 0, 0, 1, 9, 0xF0, 0, 0, 0, 1, 6, 5, 0, 0, 0, 1, 0x65, 7}, 12},
      {"three-byte form meets a four-byte code", {0, 0, 1, 6, 5, 5, 0, 0, 0, 1, 0x65, 7}, 7},
      {"length prefixed delimiter", {0, 0, 0, 2, 9, 0xF0, 0, 0, 0, 2, 0x65, 1}, 6},
  };
  for (const NaluCase& c : cases) {
    std::shared_ptr<AVPacket> in = NewPacketFromBuf(c.bytes.data(), static_cast<int>(c.bytes.size()),
                                                    40, 30, true, 3);
    std::shared_ptr<AVPacket> out;
    RemoveNaluPacketUselessData(in, out);
    ASSERT_TRUE(out) << c.name;
    if (c.cutAt < 0) {
      // With nothing to cut, the same packet object has to come back, not an equal copy.
      EXPECT_EQ(out, in) << c.name;
      continue;
    }
    ASSERT_EQ(out->size, static_cast<int>(c.bytes.size()) - c.cutAt) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(out->data, out->data + out->size),
              std::vector<uint8_t>(c.bytes.begin() + c.cutAt, c.bytes.end()))
        << c.name;
    EXPECT_EQ(out->pts, 40);
    EXPECT_EQ(out->dts, 30);
    EXPECT_EQ(out->flags, AV_PKT_FLAG_KEY);
    EXPECT_EQ(out->stream_index, 3);
  }
}

TEST(RemoveNaluPacketUselessData, OnlySeiLeavesOutputAndLengthPastEndIsSafe) {
  // The only unit is SEI, so no byte is left to keep and the output pointer stays null.
  const std::vector<uint8_t> onlySei = {0, 0, 0, 1, 6, 1, 2, 3};
  std::shared_ptr<AVPacket> in = NewPacketFromBuf(onlySei.data(), 8, 0, 0, false, 0);
  std::shared_ptr<AVPacket> out;
  RemoveNaluPacketUselessData(in, out);
  EXPECT_FALSE(out);
  // The length prefix claims 0x7FFFFFFF bytes while only two follow, so the unit cannot be walked
  // over and no packet is produced.
  const std::vector<uint8_t> hugeLength = {0x7F, 0xFF, 0xFF, 0xFF, 6, 1};
  in = NewPacketFromBuf(hugeLength.data(), 6, 0, 0, false, 0);
  RemoveNaluPacketUselessData(in, out);
  EXPECT_FALSE(out);
}

TEST(ExtPacket, CloneReferencesPacketAndCopiesTimes) {
  std::shared_ptr<olmmedia::ExtAVPacket> record = olmmedia::MakeExtAVPacket();
  EXPECT_EQ(record->firstTimestamp, AV_NOPTS_VALUE);
  EXPECT_EQ(record->packet.pts, AV_NOPTS_VALUE);
  EXPECT_EQ(record->secondTimestamp, AV_NOPTS_VALUE);
  // The packet part is in FFmpeg's initial state, field for field.
  AVPacket* fresh = av_packet_alloc();
  EXPECT_EQ(std::memcmp(&record->packet, fresh, sizeof(AVPacket)), 0);
  av_packet_free(&fresh);
  av_new_packet(&record->packet, 8);
  record->firstTimestamp = 5;
  std::shared_ptr<olmmedia::ExtAVPacket> clone = olmmedia::CloneExtAVPacket(record);
  // The payload is shared by reference, while the time next to it is copied by value.
  EXPECT_EQ(clone->packet.data, record->packet.data);
  EXPECT_EQ(clone->firstTimestamp, 5);
}

}  // namespace
}  // namespace cvn
