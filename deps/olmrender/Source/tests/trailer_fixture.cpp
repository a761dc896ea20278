/*
 * Builds files with a metadata trailer for tests, and the folders they live in. A test takes a
 * path from TestPath, may put media there, then hands the path and a TrailerContents to
 * AppendTrailer, which writes the metadata frame first and the optional frames after it. The
 * record builders give byte payloads whose values follow from the record index, so a reader's
 * result can be predicted.
 */
#include "trailer_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "extra_info/file_source.h"
#include "extra_info/io_tool.h"
#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/cpp_pb_serializer.h"

namespace olmrender::testing {

TrailerContents CameraTrailer() {
  TrailerContents contents;
  contents.values["offset"] = extra_info::MetadataValue(
      "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_3113");
  contents.values["camera_type"] = extra_info::MetadataValue("Corvana SOLO X2");
  contents.values["serial_number"] = extra_info::MetadataValue("IXSE0000001");
  contents.values["fw_version"] = extra_info::MetadataValue("v1.2.0");
  // The argument types fix the stored size: two int32_t values make 8 bytes, so the casts must
  // stay.
  contents.values["dimension"] = Words(int32_t{5760}, int32_t{2880});
  contents.values["frame_rate"] = Words(int32_t{30});
  contents.values["first_frame_timestamp"] = Words(int64_t{123456});
  contents.values["total_frames"] = Words(int32_t{300});
  return contents;
}

// Each record is an 8-byte time and six doubles in the machine's byte order. With first 1000 and
// step 10, record 2 has time 1020, first value 0.02 and fifth value 0.004. A count of 0 gives an
// empty payload, for which AppendTrailer writes no frame 3.
std::vector<uint8_t> GyroRecords(int count, int64_t first, int64_t step) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    const int64_t t = first + step * i;
    const double values[6] = {0.01 * i, -0.02, 9.8, 0.001, 0.002 * i, -0.003};
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&t), reinterpret_cast<const uint8_t*>(&t) + 8);
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(values),
               reinterpret_cast<const uint8_t*>(values) + sizeof values);
  }
  return out;
}

// The compact form takes 20 bytes a record: an 8-byte time and six int16_t values. The fourth
// value is the record index, which tells records apart up to 32767.
std::vector<uint8_t> RawGyroRecords(int count, uint64_t first, uint64_t step) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    const uint64_t t = first + step * i;
    const int16_t values[6] = {1, 2, 3, static_cast<int16_t>(i), 5, 6};
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&t), reinterpret_cast<const uint8_t*>(&t) + 8);
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(values),
               reinterpret_cast<const uint8_t*>(values) + sizeof values);
  }
  return out;
}

bool AppendTrailer(const std::string& path, const TrailerContents& contents) {
  { std::ofstream touch(path, std::ios::binary | std::ios::app); }
  // The file has to exist by now; the append-mode stream above creates it if missing, keeps
  // existing bytes, and is closed by its scope before the path is opened here.
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  if (tool.CreateExtraInfo(contents.blockVersion) != 0) return false;
  std::string metadata;
  bool ok = contents.json ? extra_info::CppJsonSerializer().Serialize(&metadata, contents.values)
                      : extra_info::CppPbSerializer().Serialize(&metadata, contents.values);
  if (!ok) return false;
  extra_info::FrameInfo frame;
  frame.type = 1;
  // The version must match the serializer picked above, as it records which encoding the payload
  // has.
  frame.version = contents.json ? 2 : 1;
  if (tool.WriteFrame(frame, reinterpret_cast<const uint8_t*>(metadata.data()),
                      static_cast<int32_t>(metadata.size())) != 0) {
    return false;
  }
  // A failure from here on returns false without undoing the frames already written.
  if (!contents.gyro.empty() &&
      tool.AppendFrame(3, contents.gyro.data(), static_cast<int32_t>(contents.gyro.size())) != 0) {
    return false;
  }
  for (const auto& [type, bytes] : contents.frames) {
    if (tool.AppendFrame(type, bytes.data(), static_cast<int32_t>(bytes.size())) != 0) return false;
  }
  return true;
}

// Asking twice for the same name within one test deletes the first file, so call this once per
// file and keep the result. Outside a running test the folder is "any".
std::string TestPath(const std::string& name) {
  // One folder per test: tests of one binary may run at once in processes of their own.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string folder = test ? std::string(test->test_suite_name()) + "." + test->name() : "any";
  const std::filesystem::path dir = std::filesystem::path(SALVORA_TEST_TMP) / "olmrender" / folder;
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / name;
  std::filesystem::remove_all(path);
  return path.string();
}

}  // namespace olmrender::testing
