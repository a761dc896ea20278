#include "hwaccel_probe/probe_archive.h"


#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "awl/file_util.h"
#include "awl/path_util.h"
#include "awl/text_encoding.h"
#include "llog/llog.h"

namespace cvn {
namespace {

using nlohmann::json;
constexpr int kVersion = 1;

[[noreturn]] void Reject(const std::string& what) { throw std::runtime_error(what); }

// A JSON number within the range of T; a fraction is cut to its integer
// part, other types and values outside the range fail.
template <typename T>
T ReadInteger(const json& object, const char* key) {
  const json& value = object.at(key);
  if (value.is_number_float()) {
    double v = std::trunc(value.get<double>());
    // The bounds as doubles: max() of a 64-bit type rounds up to 2^63 or 2^64.
    if (!(v >= static_cast<double>(std::numeric_limits<T>::min()) &&
          v < static_cast<double>(std::numeric_limits<T>::max()) + 1.0))
      Reject(std::string("[") + key + "] out of range");
    return static_cast<T>(v);
  }
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      Reject(std::string("[") + key + "] out of range");
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    int64_t v = value.get<int64_t>();
    if (v < 0 && !std::numeric_limits<T>::is_signed) Reject(std::string("[") + key + "] out of range");
    if (std::numeric_limits<T>::is_signed &&
        (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
         v > static_cast<int64_t>(std::numeric_limits<T>::max())))
      Reject(std::string("[") + key + "] out of range");
    return static_cast<T>(v);
  }
  Reject(std::string("[") + key + "] is not an integer");
}

bool ReadBool(const json& object, const char* key) {
  const json& value = object.at(key);
  if (!value.is_boolean()) Reject(std::string("[") + key + "] is not a boolean");
  return value.get<bool>();
}

uint32_t ReadHwaccel(const json& record) {
  const json& value = record.at("hwaccel");
  if (!value.is_string()) Reject("[hwaccel] is not a string");
  return HWVideoAccelTypeFromString(value.get<std::string>());
}

void DeserializeAmf(const json& amf, ProbeResult* result) {
  if (!amf.is_object()) Reject("[amf] is not an object");
  uint64_t version = ReadInteger<uint64_t>(amf, "amfVersion");
  const json& list = amf.at("codecCaps");
  std::vector<AmfCodecCap> caps;
  if (!list.is_null()) {
    if (!list.is_array()) Reject("[codecCaps] is not an array");
    for (const json& item : list) {
      if (!item.is_object()) Reject("codec capability is not an object");
      AmfCodecCap cap;
      cap.codecID = ReadInteger<int32_t>(item, "codecID");
      cap.encoder = ReadBool(item, "encoder");
      cap.maxWidth = ReadInteger<int32_t>(item, "maxWidth");
      cap.maxHeight = ReadInteger<int32_t>(item, "maxHeight");
      cap.amfAccelType = ReadInteger<int32_t>(item, "amfAccelType");
      cap.maxBitRate = ReadInteger<int64_t>(item, "maxBitRate");
      caps.push_back(cap);
    }
  }
  result->amfVersion = version;
  result->amfCodecCaps = std::move(caps);
}

// The record's status; the outcome fields of its type go into result.
int32_t DeserializeTask(const json& record, ProbeTaskType type, ProbeResult* result) {
  int32_t status = ReadInteger<int32_t>(record, "status");
  if (status < kPending || status > kFailed) Reject("[status] out of range");
  bool failed = IsFailedStatus(status);
  switch (type) {
    case kCheckOpenGL: result->hasOpenGL = !failed; break;
    case kCheckZeroCopyRender: result->zeroCopyRender = !failed; break;
    case kCheckVulkanAccelSupport: result->vulkanAccelSupport = status == kPassed; break;
    case kCheckCodecCapacity:
      if (record.contains("amf")) DeserializeAmf(record.at("amf"), result);
      break;
    case kCheckHwaccelDecoder:
      result->decoderHwaccel = ReadHwaccel(record);
      result->disableHwaccelDecoder = failed;
      break;
    case kCheckHwaccelDecoderH265:
      result->decoderHwaccelH265 = ReadHwaccel(record);
      result->disableHwaccelDecoderH265 = failed;
      break;
    case kCheckHwaccelEncoder:
      result->encoderHwaccel = ReadHwaccel(record);
      result->disableHwaccelEncoder = failed;
      result->encoderFullRange = ReadBool(record, "fullrange");
      break;
    case kCheckHwaccelEncoderH265:
      result->encoderHwaccelH265 = ReadHwaccel(record);
      result->disableHwaccelEncoderH265 = failed;
      result->encoderH265FullRange = ReadBool(record, "fullrange");
      break;
    default: break;
  }
  return status;
}

json WriteTask(const ProbeTask& task, const ProbeResult& r) {
  json record = json::object();
  record["status"] = task.status;
  switch (task.type) {
    case kCheckCodecCapacity:
      if (r.amfVersion != 0) {
        json caps = json::array();
        for (const AmfCodecCap& cap : r.amfCodecCaps)
          caps.push_back({{"codecID", cap.codecID},
                          {"encoder", cap.encoder},
                          {"maxWidth", cap.maxWidth},
                          {"maxHeight", cap.maxHeight},
                          {"amfAccelType", cap.amfAccelType},
                          {"maxBitRate", cap.maxBitRate}});
        record["amf"] = {{"amfVersion", r.amfVersion}, {"codecCaps", caps}};
      }
      break;
    case kCheckHwaccelDecoder: record["hwaccel"] = HWVideoAccelTypeToString(r.decoderHwaccel); break;
    case kCheckHwaccelDecoderH265:
      record["hwaccel"] = HWVideoAccelTypeToString(r.decoderHwaccelH265);
      break;
    case kCheckHwaccelEncoder:
      record["hwaccel"] = HWVideoAccelTypeToString(r.encoderHwaccel);
      record["fullrange"] = r.encoderFullRange;
      break;
    case kCheckHwaccelEncoderH265:
      record["hwaccel"] = HWVideoAccelTypeToString(r.encoderHwaccelH265);
      record["fullrange"] = r.encoderH265FullRange;
      break;
    default: break;
  }
  return record;
}

}  // namespace

ProbeArchive::ProbeArchive(const std::string& sessionDir)
    : filePath_(awl::LocalToUtf8(awl::JoinPath(sessionDir, "probe.json"))),
      dir_(sessionDir),
      tasks_(StandardProbeTasks()) {}

std::string ProbeArchive::Serialize() const {
  json root = json::object();
  root["version"] = kVersion;
  json tasks = json::object();
  for (const ProbeTask& task : tasks_) tasks[ProbeTaskTypeToString(task.type)] = WriteTask(task, result_);
  root["tasks"] = std::move(tasks);
  return root.dump(2);
}

int32_t ProbeArchive::Store() {
  std::string text = Serialize();
  std::string temp = filePath_ + ".tmp";
  if (!awl::WriteFile(temp, text.data(), text.size()) || std::rename(temp.c_str(), filePath_.c_str()) != 0) {
    awl::RemovePath(temp, false);
    LLOG(ERROR) << "failed write result file: " << filePath_;
    return kProbeFileError;
  }
  LLOG(INFO) << "serialize.";
  return 0;
}

int32_t ProbeArchive::Load(bool verbose) {
  int64_t size = 0;
  if (awl::GetFileSize(filePath_, &size) && size > static_cast<int64_t>(kMaxProbeFileSize)) {
    LLOG(ERROR) << "probe.json too large: " << size << " bytes, " << filePath_;
    return kProbeFileError;
  }
  std::string text;
  if (!awl::ReadFileToString(filePath_, &text)) {
    LLOG(INFO) << "open json file failed. " << filePath_;
    return kProbeFileError;
  }
  if (text.size() > kMaxProbeFileSize) {
    LLOG(ERROR) << "probe.json too large: " << text.size() << " bytes, " << filePath_;
    return kProbeFileError;
  }
  if (verbose) LLOG(INFO) << "load probe.json: " << text;
  try {
    return Deserialize(text);
  } catch (const std::exception& e) {
    LLOG(ERROR) << "json parse failed. " << e.what();
    if (!verbose) LLOG(INFO) << "load probe.json: " << text;
    return kProbeFileError;
  }
}

int32_t ProbeArchive::Deserialize(const std::string& text) {
  json root = json::parse(text);
  if (!root.is_object()) Reject("top level is not an object");
  int64_t version = ReadInteger<int64_t>(root, "version");
  if (version != kVersion) {
    LLOG(ERROR) << "version not match, expect: " << kVersion << " got: " << version;
    return kProbeFileError;
  }
  const json& records = root.at("tasks");
  if (!records.is_object()) Reject("[tasks] is not an object");
  std::vector<ProbeTask> tasks;
  ProbeResult result = result_;
  for (const ProbeTask& entry : tasks_) {
    const json& record = records.at(ProbeTaskTypeToString(entry.type));
    if (!record.is_object()) Reject("[" + ProbeTaskTypeToString(entry.type) + "] is not an object");
    tasks.push_back({entry.type, DeserializeTask(record, entry.type, &result)});
  }
  tasks_ = std::move(tasks);
  result_ = std::move(result);
  LLOG(INFO) << "deserialize.";
  return 0;
}

bool ProbeArchive::HasPendingTask() const {
  for (const ProbeTask& task : tasks_)
    if (task.status == kPending) return true;
  return false;
}

}  // namespace cvn
