// Input: a metadata frame payload in any of the record forms. Every reader must refuse
// or accept it without crashing; what the protobuf reader accepts must write and read
// back again.
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "extra_info/serializer/cpp_json_serializer.h"
#include "extra_info/serializer/cpp_pb_serializer.h"
#include "extra_info/serializer/gyro_data_parser.h"
#include "extra_info/serializer/offset_serializer.h"
#include "extra_info/serializer/pebble_v1_photo_serializer.h"
#include "extra_info/serializer/pebble_v1_video_serializer.h"
#include "llog/llog.h"

// Refused input is logged by design; the fuzzer runs quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One above ERROR, so that errors are dropped too.
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above 1 MiB are skipped to keep each run short.
  if (size > (1 << 20)) return 0;
  const std::string buffer(reinterpret_cast<const char*>(data), size);
  const std::vector<uint8_t> bytes(data, data + size);

  auto pb = std::make_shared<extra_info::CppPbSerializer>();
  extra_info::MetadataMap values;
  if (pb->Deserialize(buffer, &values)) {
    std::string written;
    pb->Serialize(&written, values);
    extra_info::MetadataMap again;
    // The abort is what makes the fuzzer record a finding. Only the success of the second read is
    // checked; the two maps are not compared.
    if (!pb->Deserialize(written, &again)) std::abort();
    std::string text;
    pb->DebugStringOfBuffer(buffer, &text);
  }

  extra_info::CppJsonSerializer json;
  extra_info::MetadataMap fromJson;
  if (json.Deserialize(buffer, &fromJson)) {
    std::string written;
    json.Serialize(&written, fromJson);
    // Gives the protobuf writer maps that did not come from its own reader, so it meets
    // combinations of values the round trip above may not produce.
    pb->Serialize(&written, fromJson);
  }

  extra_info::MetadataMap fromRecord;
  // The results are ignored: the point is only that both readers get through any bytes. They share
  // one map, so the second may start with entries left by the first.
  extra_info::PebbleV1PhotoSerializer().Deserialize(buffer, &fromRecord);
  extra_info::PebbleV1VideoSerializer().Deserialize(buffer, &fromRecord);

  extra_info::OffsetData offset;
  if (extra_info::OffsetSerializer::Parse(buffer, &offset)) {
    extra_info::OffsetSerializer::Serialize(offset, 3);
  }
  extra_info::OffsetSerializer::ParseBase64(buffer, &offset);

  extra_info::GyroDataParser wrapped(pb, false);
  // The upper bound limits the time spent walking the records and in the calls after it. An empty
  // parse is left out, so there is a record to take the timestamp from.
  if (wrapped.Parse(bytes) && wrapped.Count() > 0 && wrapped.Count() < 4096) {
    extra_info::GyroRecord record;
    while (wrapped.NextRecord(&record)) {
    }
    wrapped.SeekTime(record.timestamp);
    // Asks for an odd number well above what was parsed: 10 records make it 21.
    wrapped.MockGyroData(wrapped.Count() * 2 + 1);
  }
  extra_info::GyroDataParser raw(true, 0);
  raw.Parse(bytes);
  extra_info::RawGyroRecord rawRecord;
  // Ends when the parser runs out of records; the last one read then gives the time to seek to.
  while (raw.NextRecord(&rawRecord)) {
  }
  if (raw.Count() > 0) raw.SeekTime(static_cast<int64_t>(rawRecord.timestamp));
  return 0;
}
