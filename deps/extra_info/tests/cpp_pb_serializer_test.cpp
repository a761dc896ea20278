/*
 * Checks the protobuf form of the metadata at three levels. Hand-written hex and the text of
 * protoc pin the wire format, round trips through a MetadataMap pin which keys survive and in what
 * shape, and broken buffers pin what a failed call leaves behind. Most map tests go through
 * Serialized or RoundTrip, while tests about single fields build an ExtraMetadata directly, so
 * they can reach states that the map cannot express. The last test covers gyro frames, which use a
 * separate message, PBExtraData.
 */
#include "extra_info/serializer/cpp_pb_serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>

#include "PBExtraData.pb.h"
#include "extra_info.pb.h"
#include "extra_info/serializer/metadata_keys.h"
#include "serializer_test_util.h"

namespace extra_info::test {
namespace {

using corvana::messages::ExtraMetadata;

// Uses a non-fatal check, so a failed Serialize is reported and the bytes are still returned for
// the caller to compare.
std::vector<uint8_t> Serialized(const MetadataMap& values) {
  CppPbSerializer serializer;
  std::string out;
  EXPECT_TRUE(serializer.Serialize(&out, values));
  return BytesOf(out);
}

// Reads into a fresh map, so what comes back was either on the wire or added by Deserialize itself
// as a default.
MetadataMap RoundTrip(const MetadataMap& values) {
  CppPbSerializer serializer;
  std::string out;
  serializer.Serialize(&out, values);
  MetadataMap back;
  EXPECT_TRUE(serializer.Deserialize(out, &back));
  return back;
}

// The text protoc prints for wire bytes without any schema.
std::string DecodeRaw(const std::vector<uint8_t>& bytes) {
  const auto path = std::filesystem::path(SALVORA_TEST_TMP) / "extra_info_pb_golden.bin";
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary that is destroyed at the end of this statement. That flushes and
  // closes the file before protoc opens it below.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // With --decode_raw, protoc reads the message from standard input and knows nothing of the field
  // names or types, so a mistake in the schema cannot hide itself.
  const std::string command = std::string(PROTOC_EXECUTABLE) + " --decode_raw < " + path.string();
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  // The message is returned as the decoded text, so the caller's comparison fails and prints the
  // reason.
  if (pipe == nullptr) return "(protoc did not start)";
  char chunk[512];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
  pclose(pipe);
  return text;
}

// Pins field numbers and wire types against a decoder that shares no schema with the serializer. A
// changed field number would still pass a round trip but fails here.
TEST(CppPbSerializerTest, GoldenBytesMatchAnIndependentDecoder) {
  MetadataMap values;
  values.emplace(kKeySerialNumber, MetadataValue("SN1"));
  values.emplace(kKeyCameraType, MetadataValue("cam"));
  values.emplace(kKeyCreationTime, Words(uint64_t{1700000000}));
  values.emplace(kKeyTotalTime, Words(uint32_t{90}));
  values.emplace(kKeyGps, MetadataValue("abc"));
  values.emplace(kKeyRmPurple, Words(uint8_t{1}));
  values.emplace(kKeyFilter, MetadataValue("f"));
  values.emplace(kKeyHdrState, Words(int32_t{2}));
  values.emplace(kKeyDimension, Words(int32_t{3840}, int32_t{1920}));
  // A negative int32 is sign-extended to 64 bits before it is encoded, so -1 shows up as
  // 18446744073709551615 in field 20.
  values.emplace(kKeyFrameRate, Words(int32_t{-1}));
  values.emplace(kKeySweepTime, Words(0.5));
  // Four unsigned and two signed words, 24 bytes in all, become the six members of field 27. The
  // -5 is printed as 2^64 - 5.
  values.emplace(kKeyWindowCropInfo, Words(10u, 20u, 30u, 40u, int32_t{-5}, int32_t{6}));
  values.emplace(kKeyGyroDelayTime, Words(1.0));
  values.emplace(kKeyGpsSources, Words(int32_t{1}, int32_t{2}));
  values.emplace(kKeyIsSelfie, Words(uint8_t{1}));
  values.emplace(kKeyPhotoRot, Words(1.0f));
  values.emplace(kKeyOffsetStates, Words(int32_t{3}));
  values.emplace(kKeySubMediaType, Words(int32_t{4}));
  // Sixteen bytes in the map. The first eight are an index that is cut to its low 32 bits, still
  // -1 here, and the second eight are written in full.
  values.emplace(kKeyThumbnailGyroInfo, Words(int64_t{-1}, int64_t{77}));

  // Without a schema, doubles print as their bits, 0x3fe0000000000000 being 0.5, and packed lists
  // print as strings. The float 1.0 is the bytes 00 00 80 3f, of which the last is the character
  // '?'. Fields come in number order, not in the order of the keys above.
  EXPECT_EQ(DecodeRaw(Serialized(values)),
            "1: \"SN1\"\n"
            "2: \"cam\"\n"
            "7: 1700000000\n"
            "10: 90\n"
            "11: \"abc\"\n"
            "13 {\n  1: \"f\"\n  4: 1\n}\n"
            "15: 2\n"
            "19 {\n  1: 3840\n  2: 1920\n}\n"
            "20: 18446744073709551615\n"
            "23 {\n  1: 18446744073709551615\n  2: 77\n}\n"
            "25: 0x3fe0000000000000\n"
            "26 {\n  1: 4\n}\n"
            "27 {\n  1: 10\n  2: 20\n  3: 30\n  4: 40\n  5: 18446744073709551611\n  6: 6\n}\n"
            "28: 0x3ff0000000000000\n"
            "29: 1\n"
            "35: \"\\001\\002\"\n"
            "41: 1\n"
            "60: \"\\000\\000\\200?\"\n"
            "68: 3\n");
}

// Tests the generated message classes alone, without the serializer, against bytes that can be
// worked out by hand.
TEST(CppPbSerializerTest, WireFormOfTheSchema) {
  auto hex = [](const std::string& bytes) {
    std::string out;
    // Two hex digits and the terminating zero fit. Looping over unsigned char matters: a negative
    // char would be widened and print as eight digits.
    char byte[4];
    for (unsigned char c : bytes) {
      std::snprintf(byte, sizeof(byte), "%02x", c);
      out += byte;
    }
    return out;
  };
  struct Case {
    const char* name;
    std::function<void(ExtraMetadata*)> build;
    const char* wire;
  };
  // A tag is the field number times 8 plus the wire type, in base-128 groups with the low group
  // first. For "9a02020102" the tag is 0x1a + 2 * 128 = 282 = 35 * 8 + 2, so field 35 is
  // length-delimited; then come a length of 2 and the values 1 and 2. Zero scalars are left out,
  // but a submessage that was touched is written even when empty, as "6a00" shows.
  const Case cases[] = {
      {"all defaults", [](ExtraMetadata*) {}, ""},
      {"serial number", [](ExtraMetadata* m) { m->set_serial_number("abc"); }, "0a03616263"},
      {"packed gps sources",
       [](ExtraMetadata* m) {
         m->add_gps_sources(ExtraMetadata::DASHBOARD);
         m->add_gps_sources(ExtraMetadata::REMOTE);
       },
       "9a02020102"},
      {"packed photo rotation",
       [](ExtraMetadata* m) {
         m->add_photo_rot(1.0f);
         m->add_photo_rot(0.5f);
         m->add_photo_rot(-2.0f);
       },
       "e2030c0000803f0000003f000000c0"},
      {"negative frame rate", [](ExtraMetadata* m) { m->set_frame_rate(-1); },
       "a001ffffffffffffffffff01"},
      {"empty user options", [](ExtraMetadata* m) { m->mutable_user_options(); }, "6a00"},
      {"unnamed enum numbers",
       [](ExtraMetadata* m) {
         m->set_hdr_state(static_cast<ExtraMetadata::HDR_STATE>(7));
         m->set_media_data_rotate_angel(static_cast<ExtraMetadata::VideoMediaDataRotateAngle>(2));
       },
       "7807a00302"},
      {"zero double not written", [](ExtraMetadata* m) { m->set_rolling_shutter_time(0.0); }, ""},
      {"NaN written",
       [](ExtraMetadata* m) {
         m->set_rolling_shutter_time(std::numeric_limits<double>::quiet_NaN());
       },
       "c901000000000000f87f"},
      {"negative crop offset",
       [](ExtraMetadata* m) { m->mutable_window_crop_info()->set_crop_offset_x(-1); },
       "da010b28ffffffffffffffffff01"},
      {"last field", [](ExtraMetadata* m) {
         m->set_pano_record_multi_track_order(ExtraMetadata::PANO_RECORD_TRACK_ORDER_TRACK0_STREAM00);
       },
       "800502"},
  };
  for (const Case& c : cases) {
    ExtraMetadata message;
    c.build(&message);
    EXPECT_EQ(hex(message.SerializeAsString()), c.wire) << c.name;
  }

  // The outer tag 0a and length 0b wrap 11 bytes: four varint fields of two bytes each, then field
  // 7 with tag, length and the letter z in three.
  PBExtraData gyroFrame;
  gyroFrame.mutable_gyrodata()->set_timeoffset(5);
  gyroFrame.mutable_gyrodata()->set_isapply(true);
  gyroFrame.mutable_gyrodata()->set_count(1);
  gyroFrame.mutable_gyrodata()->set_type(PBGyroDataType_wisp2);
  gyroFrame.mutable_gyrodata()->set_gyrodata("z");
  EXPECT_EQ(hex(gyroFrame.SerializeAsString()), "0a0b08051001180120033a017a");
}

// Covers input that this library would not write itself but must still read, and input that it
// must refuse without touching the map.
TEST(CppPbSerializerTest, ParseAcceptsUnpackedListsAndRefusesBadText) {
  ExtraMetadata unpacked;
  // The tag 98 02 is 280 = 35 * 8 + 0, so each element comes as its own varint. Writing the
  // message again gives the packed form, with tag 9a 02.
  ASSERT_TRUE(unpacked.ParseFromString(std::string("\x98\x02\x01\x98\x02\x02", 6)));
  ASSERT_EQ(unpacked.gps_sources_size(), 2);
  EXPECT_EQ(unpacked.SerializeAsString(), std::string("\x9a\x02\x02\x01\x02", 5));

  CppPbSerializer serializer;
  MetadataMap values;
  values.emplace("kept", MetadataValue("x"));
  // A well-formed length of 2, but ff fe is not UTF-8, which a proto3 string field has to be.
  EXPECT_FALSE(serializer.Deserialize(std::string("\x0a\x02\xff\xfe", 4), &values));
  // Claims five bytes where two follow. The literal is split because "ab" would otherwise be read
  // as more digits of the hex escape.
  EXPECT_FALSE(serializer.Deserialize(std::string("\x0a\x05" "ab", 4), &values));
  // A tag byte with its continuation bit set and nothing after it.
  EXPECT_FALSE(serializer.Deserialize(std::string("\xff", 1), &values));
  ASSERT_EQ(values.size(), 1u) << "a failed parse leaves the map as it was";
  // Tag 0x72 is field 14, which is declared as bytes, so the same ff fe passes here.
  ASSERT_TRUE(serializer.Deserialize(std::string("\x72\x02\xff\xfe", 4), &values));
  EXPECT_EQ(BytesOf(values.at(kKeyGyro)), (std::vector<uint8_t>{0xff, 0xfe})) << "bytes fields are not checked";
}

// An empty buffer is a valid message with all fields at their defaults. Deserialize cannot tell a
// default from a missing scalar, so it stores 27 keys as zeros beside the entry already in the
// map.
TEST(CppPbSerializerTest, EmptyBufferGivesTheAlwaysStoredKeys) {
  CppPbSerializer serializer;
  MetadataMap values;
  values.emplace("other", MetadataValue("x"));
  ASSERT_TRUE(serializer.Deserialize("", &values));
  EXPECT_EQ(values.size(), 27u + 1);
  size_t fours = 0, eights = 0, ones = 0;
  for (const auto& [key, value] : values) {
    if (key == "other") continue;
    // The defaults are checked by content here and by width below, since a key stored with the
    // wrong width would also be all zeros.
    for (uint8_t byte : BytesOf(value)) EXPECT_EQ(byte, 0) << key;
    fours += value.Length() == 4;
    eights += value.Length() == 8;
    ones += value.Length() == 1;
  }
  // 18 + 5 + 4 = 27, so these three widths account for each added key.
  EXPECT_EQ(fours, 18u);
  EXPECT_EQ(eights, 5u);
  EXPECT_EQ(ones, 4u);
}

// Fills 69 keys with values that should come back byte for byte. The values avoid the special
// cases of GroupRules: widths are exact, texts are valid UTF-8 and the timelapse interval is not
// 0.
TEST(CppPbSerializerTest, EveryKeyRoundTrips) {
  MetadataMap values;
  const char* texts[] = {kKeySerialNumber, kKeyCameraType,      kKeyFwVersion,      kKeyFileType,
                         kKeyOffset,       kKeyOriginalOffset,  kKeyIp,             kKeyGyro,
                         kKeyGps,          kKeyOrientation,     kKeyHdrIdentifier,  kKeyGammaMode,
                         kKeyMorphStatusId, kKeyOriginalOffset3d, kKeyOffsetV2,     kKeyOffsetV3,
                         kKeyOriginalOffsetV2, kKeyOriginalOffsetV3, kKeyFilter,    kKeyBefilter,
                         kKeyAdjustFilters, kKeyLutFilter, kKeyFileGroupInfoIdentify};
  // The text contains its own key, so two texts swapped between fields are noticed.
  for (const char* key : texts) values.emplace(key, MetadataValue(std::string("v-") + key));
  // Counts on through both loops below, which gives each of those keys a different number and
  // starts above zero.
  int32_t number = 1;
  for (const char* key :
       {kKeyTotalTime, kKeyHdrState, kKeyTriggerSource, kKeyFrameRate, kKeyMorphStatusMode,
        kKeyTotalFrames, kKeyBatteryType, kKeyCamPosture, kKeyFovType, kKeyGyroFilterType,
        kKeyGyroType, kKeyMediaDataRotateAngel, kKeyFocusSensor, kKeyExpectOutputType,
        kKeyAudioMode, kKeyRawCaptureType, kKeyPtsType, kKeyOffsetStates, kKeyTimelapseInterval,
        kKeyGyroCalibrateMode, kKeyLogoType, kKeySubMediaType, kKeyFileGroupInfoIndex,
        kKeyFileGroupInfoTotal}) {
    values.emplace(key, Words(number++));
  }
  // Replaces the number given by the loop, which emplace would not do, to cover a negative value.
  values.insert_or_assign(kKeyFrameRate, Words(int32_t{-30}));
  for (const char* key : {kKeyCreationTime, kKeyExportTime, kKeyFileSize, kKeyFirstFrameTimestamp,
                          kKeyFirstGpsTimestamp}) {
    // Shifting binds tighter than the or, so the first value is 2^40 + 25. Cutting it to 32 bits
    // would lose the high part and fail the comparison.
    values.emplace(key, Words(int64_t{1} << 40 | number++));
  }
  for (const char* key : {kKeyIsSelfie, kKeyIsGlidelockOnline, kKeyIsDewarp, kKeyIsRawGyro, kKeyRmPurple}) {
    values.emplace(key, Words(uint8_t{1}));
  }
  values.emplace(kKeyEuler, Words(0.1, 0.2, 0.3));
  values.emplace(kKeyOffsetConvertStates, Words(int32_t{1}, int32_t{5}));
  values.emplace(kKeyDimension, Words(int32_t{5760}, int32_t{2880}));
  values.emplace(kKeyImageTranslate, Words(int32_t{-3}, int32_t{4}));
  values.emplace(kKeyResolutionSize, Words(int32_t{1920}, int32_t{1080}));
  values.emplace(kKeyGyroCfgInfo, Words(uint32_t{16}, uint32_t{4000}));
  values.emplace(kKeyThumbnailGyroInfo, Words(int64_t{-2}, int64_t{123456789}));
  values.emplace(kKeyWindowCropInfo, Words(1u, 2u, 3u, 4u, int32_t{-5}, int32_t{-6}));
  values.emplace(kKeyGyroDelayTime, Words(12.5));
  values.emplace(kKeySweepTime, Words(0.03));
  values.emplace(kKeyGpsSources, Words(int32_t{0}, int32_t{2}));
  values.emplace(kKeyPhotoRot, Words(90.0f, -1.5f));
  // Guards the setup: emplace ignores a repeated key, so a key listed twice above would shorten
  // the map and be caught here. Adding a key means raising this number.
  ASSERT_EQ(values.size(), 69u);

  const MetadataMap back = RoundTrip(values);
  // Equal sizes, together with the lookups below, rule out additional keys as well as lost ones.
  ASSERT_EQ(back.size(), values.size());
  for (const auto& [key, value] : values) {
    ASSERT_TRUE(back.count(key)) << key;
    EXPECT_EQ(BytesOf(back.at(key)), BytesOf(value)) << key;
  }
}

// Pins how keys that share a submessage affect one another, and how values of the wrong length are
// fitted to their field. Lengths are never an error in these cases: the value is padded, cut,
// zeroed or left out.
TEST(CppPbSerializerTest, GroupRules) {
  struct Case {
    const char* name;
    MetadataMap in;
    // Keys expected back with their bytes; null bytes: expected absent.
    std::vector<std::pair<const char*, std::optional<MetadataValue>>> out;
  };
  auto map = [](std::initializer_list<std::pair<const char*, MetadataValue>> entries) {
    MetadataMap m;
    for (const auto& [k, v] : entries) m.emplace(k, v);
    return m;
  };
  // The rule depends on the field. A short euler is padded to 24 bytes and a long one cut, but a
  // pair that is too short becomes two zeros, so the 7 in "short pair is zero" is not kept. Lists
  // keep whole four-byte elements: 10 bytes give 8, and 2 bytes give none, so their submessage is
  // not even created. The text cases use a stray ff, an overlong zero and an encoded surrogate,
  // each of which is invalid UTF-8.
  const Case cases[] = {
      {"timelapse interval of 0 is not stored", map({{kKeyTimelapseInterval, Words(0u)}}),
       {{kKeyTimelapseInterval, std::nullopt}, {kKeyTotalTime, Words(0u)}}},
      {"sweep time alone is lost", map({{kKeySweepTime, Words(0.25)}}),
       {{kKeySweepTime, std::nullopt}, {kKeyGyroDelayTime, std::nullopt}}},
      {"one file group key brings the group", map({{kKeyFileGroupInfoTotal, Words(3u)}}),
       {{kKeyFileGroupInfoTotal, Words(3u)},
        {kKeyFileGroupInfoIndex, Words(0u)},
        {kKeySubMediaType, Words(0u)},
        {kKeyFileGroupInfoIdentify, std::nullopt}}},
      {"short euler is padded", map({{kKeyEuler, MetadataValue(std::string(12, '\x11'))}}),
       {{kKeyEuler, MetadataValue(std::string(12, '\x11') + std::string(12, '\0'))}}},
      {"long euler is cut", map({{kKeyEuler, MetadataValue(std::string(40, '\x22'))}}),
       {{kKeyEuler, MetadataValue(std::string(24, '\x22'))}}},
      {"gyro index takes the low 32 bits",
       map({{kKeyThumbnailGyroInfo, Words(uint64_t{0xABCD000000000002}, int64_t{9})}}),
       {{kKeyThumbnailGyroInfo, Words(int64_t{2}, int64_t{9})}}},
      {"short pair is zero", map({{kKeyDimension, Words(int32_t{7})}}),
       {{kKeyDimension, Words(int32_t{0}, int32_t{0})}}},
      {"short word is zero-extended", map({{kKeyFrameRate, Raw({0xff, 0xff})}}),
       {{kKeyFrameRate, Words(int32_t{65535})}}},
      {"long word is cut", map({{kKeyFrameRate, Raw({1, 0, 0, 0, 9, 9})}}),
       {{kKeyFrameRate, Words(int32_t{1})}}},
      {"lists drop trailing bytes",
       map({{kKeyPhotoRot, MetadataValue(std::string(10, '\0'))},
            {kKeyOffsetConvertStates, MetadataValue(std::string(10, '\0'))}}),
       {{kKeyPhotoRot, MetadataValue(std::string(8, '\0'))},
        {kKeyOffsetConvertStates, MetadataValue(std::string(8, '\0'))}}},
      {"short list creates nothing", map({{kKeyOffsetConvertStates, Raw({1, 2})}}),
       {{kKeyOffsetConvertStates, std::nullopt}, {kKeyRmPurple, std::nullopt}}},
      {"key of another form is not written", map({{kKeyEulerEnable, Words(uint8_t{1})}}),
       {{kKeyEulerEnable, std::nullopt}, {kKeyEuler, std::nullopt}}},
      {"text that is not UTF-8 is not written",
       map({{kKeySerialNumber, Raw({0xff, 0xfe})},
            {kKeyFileGroupInfoIdentify, Raw({0xc0, 0x80})},
            {kKeyFilter, Raw({0xed, 0xa0, 0x80})},
            {kKeyCameraType, MetadataValue("caméra")}}),
       {{kKeySerialNumber, std::nullopt},
        {kKeyFileGroupInfoIdentify, std::nullopt},
        {kKeyFilter, std::nullopt},
        {kKeyCameraType, MetadataValue("caméra")}}},
      // The text is left out, but the message that holds it is still made,
      // so the group's always-stored members come back as zero.
      {"text that is not UTF-8 still makes its group",
       map({{kKeyFileGroupInfoIdentify, Raw({0xc0, 0x80})}, {kKeyFilter, Raw({0xed, 0xa0, 0x80})}}),
       {{kKeyFileGroupInfoIdentify, std::nullopt},
        {kKeyFilter, std::nullopt},
        {kKeySubMediaType, Words(0u)},
        {kKeyFileGroupInfoIndex, Words(0u)},
        {kKeyFileGroupInfoTotal, Words(0u)},
        {kKeyRmPurple, Words(uint8_t{0})},
        {kKeyGyroCalibrateMode, Words(0u)}}},
  };
  for (const Case& c : cases) {
    const MetadataMap back = RoundTrip(c.in);
    // Looks at the listed keys and ignores others, because the always-stored defaults come back in
    // each case.
    for (const auto& [key, expected] : c.out) {
      if (!expected) {
        EXPECT_EQ(back.count(key), 0u) << c.name << ": " << key;
      } else if (back.count(key)) {
        EXPECT_EQ(BytesOf(back.at(key)), BytesOf(*expected)) << c.name << ": " << key;
      } else {
        // Reported by hand so that the loop can go on to the next key; at() on a missing key would
        // throw.
        ADD_FAILURE() << c.name << ": " << key << " missing";
      }
    }
  }
  // An empty map makes no submessage, and zero scalars are not written, so not one byte comes out.
  EXPECT_TRUE(Serialized({}).empty());
}

// Builds the message by hand, since Serialize writes what is needed for an euler to come back.
// Here the 24 bytes are set but the flag is not, and they must be ignored while the rest of the
// options are still read.
TEST(CppPbSerializerTest, EulerNeedsItsFlag) {
  ExtraMetadata message;
  message.mutable_user_options()->set_euler(std::string(24, '\x01'));
  CppPbSerializer serializer;
  MetadataMap values;
  ASSERT_TRUE(serializer.Deserialize(message.SerializeAsString(), &values));
  EXPECT_EQ(values.count(kKeyEuler), 0u);
  EXPECT_EQ(values.count(kKeyRmPurple), 1u) << "the options are present";
}

// The map is the sole carrier between reading and writing, so a field without a key is dropped
// when a buffer is read and written again. Code that rewrites metadata this way does not preserve
// such fields.
TEST(CppPbSerializerTest, FieldsNoKeyReachesAreLost) {
  ExtraMetadata message;
  message.set_serial_number("s");
  message.set_distance(2.5);
  message.set_gyro_calib("calib");
  message.mutable_auto_clip_para()->set_fps(30);
  message.mutable_user_options()->set_play_trim_recommend_timestamp(1.5);
  CppPbSerializer serializer;
  MetadataMap values;
  ASSERT_TRUE(serializer.Deserialize(message.SerializeAsString(), &values));
  std::string out;
  ASSERT_TRUE(serializer.Serialize(&out, values));
  ExtraMetadata back;
  ASSERT_TRUE(back.ParseFromString(out));
  EXPECT_EQ(back.serial_number(), "s");
  EXPECT_EQ(back.distance(), 0.0);
  EXPECT_TRUE(back.gyro_calib().empty());
  EXPECT_FALSE(back.has_auto_clip_para());
  // The getter returns a default instance if the submessage is absent, so this line holds with or
  // without user options.
  EXPECT_EQ(back.user_options().play_trim_recommend_timestamp(), 0.0);
}

// The debug text is appended to the string, and it keeps the field names as spelled in the schema.
// Fields at their default are printed too, though they are absent from the buffer.
TEST(CppPbSerializerTest, DebugTextIsJsonWithFieldAndEnumNames) {
  ExtraMetadata message;
  message.set_serial_number("abc");
  message.set_hdr_state(ExtraMetadata::PROCESSED);
  CppPbSerializer serializer;
  std::string text = "before:";
  ASSERT_TRUE(serializer.DebugStringOfBuffer(message.SerializeAsString(), &text));
  EXPECT_EQ(text.rfind("before:", 0), 0u);
  EXPECT_NE(text.find("\"serial_number\": \"abc\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"hdr_state\": \"PROCESSED\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"frame_rate\": 0"), std::string::npos) << "defaults are printed";

  // The tag announces nine bytes and none follow. The parse fails before anything is appended.
  std::string untouched = "x";
  EXPECT_FALSE(serializer.DebugStringOfBuffer(std::string("\x0a\x09", 2), &untouched));
  EXPECT_EQ(untouched, "x");
}

// The records travel as one block of bytes inside the frame, next to a count, a time offset and a
// type.
TEST(CppPbSerializerTest, GyroFrame) {
  CppPbSerializer serializer;
  std::vector<GyroRecord> records(3);
  for (int i = 0; i < 3; ++i) records[i] = {100 + i, 0.1 * i, 0.2, 0.3, 1.0, 2.0, 3.0 * i};
  std::string frame;
  ASSERT_TRUE(serializer.SerializeGyro(records, 42, 9, &frame));
  PBExtraData parsed;
  ASSERT_TRUE(parsed.ParseFromString(frame));
  EXPECT_EQ(parsed.gyrodata().count(), 3);
  // One record is an int64 and six doubles, 56 bytes, and 3 * 56 = 168.
  EXPECT_EQ(parsed.gyrodata().gyrodata().size(), 168u);
  EXPECT_FALSE(parsed.gyrodata().isapply());

  std::vector<uint8_t> bytes;
  int64_t offset = 0;
  int32_t type = 0;
  ASSERT_TRUE(serializer.DeserializeGyro(BytesOf(frame), &bytes, &offset, &type));
  EXPECT_EQ(offset, 42);
  EXPECT_EQ(type, 9);
  ASSERT_EQ(bytes.size(), 168u);
  EXPECT_EQ(std::memcmp(bytes.data(), records.data(), 168), 0);

  // An empty frame is valid and resets the three outputs, which still hold the results of the call
  // before.
  ASSERT_TRUE(serializer.DeserializeGyro({}, &bytes, &offset, &type));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(type, 0);

  bytes = {1};
  offset = 5;
  // Claims five bytes where one follows. On failure the bytes and the offset must keep the values
  // set just above.
  EXPECT_FALSE(serializer.DeserializeGyro({0x0a, 0x05, 0x08}, &bytes, &offset, &type));
  EXPECT_EQ(bytes, std::vector<uint8_t>{1});
  EXPECT_EQ(offset, 5);
}

}  // namespace
}  // namespace extra_info::test
