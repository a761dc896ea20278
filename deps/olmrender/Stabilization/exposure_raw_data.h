// Per-frame exposure records, the time-lapse frame times and the video-time
// map: how a video time finds the camera-clock time of its frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Source/mem_cached_file_buffer.h"
#include "Source/raw_data_buffer.h"
#include "awl/buffer_ref.h"
#include "editor2/MediaSampleTime.h"

namespace olmrender {

// 30, 60, 120 ... and 15 become their NTSC rates (x 1000 / 1001).
double NtscFrameRate(double rate);
// The frame index of a time: round(ms / 1000 × the NTSC-corrected rate).
// −1 for a time or rate that gives no index within int.
int FrameIndexFromMs(double ms, double rate);

class ExposureRawData {
 public:
  explicit ExposureRawData(double offsetMs) : exposureTimeOffsetListMs_{offsetMs} {}
  explicit ExposureRawData(std::vector<double> offsetsMs)
      : exposureTimeOffsetListMs_(std::move(offsetsMs)) {}
  virtual double GetExposureTimeAt(double timeMs) = 0;
  virtual uint64_t Size() const = 0;
  virtual void Interrupt() = 0;
  virtual std::shared_ptr<RawDataBufferBase> GetBuffer() const = 0;
  // The camera-clock time (ms) of the frame at a video time of a segment.
  virtual double SystemTimestampMsFromVideoPts(const cvn::MediaSampleTime& pts) = 0;
  void SetFrameRate(double rate) { frameRate_ = NtscFrameRate(rate); }
  double GetFrameRate() const;
  std::vector<double> GetExposureTimeOffsetListMs() const { return exposureTimeOffsetListMs_; }
  // The segment's first-frame capture time; none, with an error line, for a
  // segment the data has no offset of.
  std::optional<double> GetExposureTimeOffsetMsAt(size_t index) const;
  std::optional<double> GetExposureTimeOffsetMs() const { return GetExposureTimeOffsetMsAt(0); }

 protected:
  // Destroyed through its exact type only (the shared pointers that hold it
  // were made from it).
  ~ExposureRawData() = default;
  std::optional<double> frameRate_;
  std::vector<double> exposureTimeOffsetListMs_;
};

class FixedExposureRawData final : public ExposureRawData {
 public:
  FixedExposureRawData(double offsetMs, std::shared_ptr<RawDataBufferBase> buffer, double scale);
  FixedExposureRawData(std::vector<double> offsetsMs, std::shared_ptr<RawDataBufferBase> buffer,
                       double scale);
  double GetExposureTimeAt(double timeMs) override;
  uint64_t Size() const override { return buffer_ ? buffer_->Count() : 0; }
  void Interrupt() override {
    if (buffer_) buffer_->Interrupt();
  }
  std::shared_ptr<RawDataBufferBase> GetBuffer() const override { return buffer_; }
  // Without records or a rate, or for a segment it has no offset of, the
  // video time comes back.
  double SystemTimestampMsFromVideoPts(const cvn::MediaSampleTime& pts) override;
  static int NearestIndexToExposureTimeOffset(double scaledTime, RawDataBufferBase& buffer);
  // Every record; false, the vector emptied, when a record cannot be read.
  bool ReadAllRecords(std::vector<RawExposureItem>& records);

 private:
  void Init();
  double TimeAt(uint64_t index);
  std::shared_ptr<RawDataBufferBase> buffer_;
  double timestampScale_;
  std::vector<int> firstFrameIndexOffset_;
  std::mutex mutex_;
};

class TimelapseRawData {
 public:
  explicit TimelapseRawData(double frameRate) : frameRate_(frameRate) {}
  virtual ~TimelapseRawData() = default;
  virtual double SystemTimestampFromVideoPts(double videoMs) = 0;
  virtual double SystemTimestampToVideoPts(double systemMs) = 0;
  virtual std::shared_ptr<RawDataBufferBase> GetBuffer() const = 0;
  virtual uint64_t Size() const = 0;
  virtual std::vector<double> GetTimestampsMs() = 0;
  virtual double GetFrameIntervalSec() = 0;
  virtual void Interrupt() = 0;
  double GetFrameRate() const { return frameRate_; }
  double GetFirstTimestampMs() const { return firstTimestampMs_; }
  void SetFirstTimestampMs(double t) { firstTimestampMs_ = t; }

 protected:
  double frameRate_;
  double firstTimestampMs_ = -1.0;
};

class FixedTimelapseRawData : public TimelapseRawData {
 public:
  FixedTimelapseRawData(double frameRate, std::shared_ptr<RawDataBufferBase> buffer)
      : TimelapseRawData(frameRate), buffer_(std::move(buffer)) {}
  double SystemTimestampFromVideoPts(double videoMs) override;
  // The video time of the nearest record; the input without records.
  double SystemTimestampToVideoPts(double systemMs) override;
  std::shared_ptr<RawDataBufferBase> GetBuffer() const override { return buffer_; }
  uint64_t Size() const override { return buffer_ ? buffer_->Count() : 0; }
  std::vector<double> GetTimestampsMs() override;
  double GetFrameIntervalSec() override;
  void Interrupt() override {
    if (buffer_) buffer_->Interrupt();
  }
  bool ReadAllRecords(std::vector<RawTimelapseItem>& records);
  void SetTimestampScale(double scale) { timestampScale_ = scale; }
  double TimestampScale() const { return timestampScale_; }

 private:
  double TimeAt(uint64_t index, bool& ok);
  std::shared_ptr<RawDataBufferBase> buffer_;
  double timestampScale_ = 1.0;
  std::mutex mutex_;
};

class TimeMapRawData {
 public:
  virtual ~TimeMapRawData() = default;
  virtual const awl::ReadOnlyBufferRef& Data() const = 0;
  virtual double MapTime(double videoMs) = 0;
  virtual bool ParseHeader() = 0;
};

class FixedTimeMapRawData : public TimeMapRawData {
 public:
  explicit FixedTimeMapRawData(const awl::ReadOnlyBufferRef& payload);
  const awl::ReadOnlyBufferRef& Data() const override { return buffer_; }
  // The input unchanged when the payload held no usable map.
  double MapTime(double videoMs) override;
  bool ParseHeader() override;
  bool IsValid() const { return timeMapBuffer_ != nullptr; }

 private:
  awl::ReadOnlyBufferRef buffer_;
  uint8_t header_[24] = {};
  std::shared_ptr<RawDataMemBuffer> timeMapBuffer_;
};

}  // namespace olmrender
