// What the video and photo assets answer alike: the operations that only
// the camera trailer can answer, forwarded to their trailer asset when they
// have one, with the interface's neutral answer when they do not.
#pragma once

#include <memory>
#include <string>

#include "Source/asset.h"
#include "Source/extra_info_asset.h"

namespace olmrender {

// Base of the assets that may own a trailer asset. Each forwarding override checks extraInfo_
// first and then either passes the call on or returns a fixed fallback, so a missing trailer is an
// ordinary state and not an error. Forward and the inline conditionals fall back silently, while
// Ask also reports through LogNoTrailer, which the derived class supplies. Derived classes decide
// when extraInfo_ is created, replaced or dropped.
class TrailerForwardingAsset : public Asset {
 public:
  // The pointer is borrowed and is null without a trailer. It dangles once the derived class
  // resets or replaces extraInfo_, so callers should not keep it across such calls.
  ExtraInfoAsset* GetExtraInfoAsset() override { return extraInfo_.get(); }
  const ExtraInfoAsset* GetExtraInfoAsset() const override { return extraInfo_.get(); }
  std::string GetOffsetV2() override { return extraInfo_ ? extraInfo_->GetOffsetV2() : ""; }
  std::string GetOffsetV3() override { return extraInfo_ ? extraInfo_->GetOffsetV3() : ""; }
  // The fallback here is 8, and 2000 for the gyro range below, not 0; a caller cannot tell these
  // from values a trailer really recorded.
  int GetAccRange() override { return extraInfo_ ? extraInfo_->GetAccRange() : 8; }
  int GetGyroRange() override { return extraInfo_ ? extraInfo_->GetGyroRange() : 2000; }
  int GetGyroDataSize() override { return extraInfo_ ? extraInfo_->GetGyroDataSize() : 0; }
  int GetExposureDataSize() override { return extraInfo_ ? extraInfo_->GetExposureDataSize() : 0; }
  int GetThreeADataSize() override { return extraInfo_ ? extraInfo_->GetThreeADataSize() : 0; }
  int GetThreeASimDataSize() override { return extraInfo_ ? extraInfo_->GetThreeASimDataSize() : 0; }
  // The pointer test comes first and short-circuits, so no trailer simply reads as false.
  bool HasSecondaryGyroData() override { return extraInfo_ && extraInfo_->HasSecondaryGyroData(); }
  bool HasSecondaryExposureData() override {
    return extraInfo_ && extraInfo_->HasSecondaryExposureData();
  }
  // This and the other Copy methods return a null pointer when there is no trailer, so the result
  // has to be tested before use.
  std::shared_ptr<GyroRawData> CopyGyroRawData(bool fileBacked) override {
    return extraInfo_ ? extraInfo_->CopyGyroRawData(fileBacked) : nullptr;
  }
  std::shared_ptr<GyroRawData> CopySecondaryGyroRawData(bool fileBacked) override {
    return extraInfo_ ? extraInfo_->CopySecondaryGyroRawData(fileBacked) : nullptr;
  }
  std::shared_ptr<ExposureRawData> CopyExposureRawData() override {
    return extraInfo_ ? extraInfo_->CopyExposureRawData() : nullptr;
  }
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawData() override {
    return extraInfo_ ? extraInfo_->CopyTimelapseRawData() : nullptr;
  }
  std::shared_ptr<GyroRawData> CopyGyroRawDataInTimestampRange(TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopyGyroRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<GyroRawData> CopySecondaryGyroRawDataInTimestampRange(
      TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopySecondaryGyroRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<ExposureRawData> CopyExposureRawDataInTimestampRange(
      TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopyExposureRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<ExposureRawData> CopySecondaryExposureRawDataInTimestampRange(
      TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopySecondaryExposureRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<TimelapseRawData> CopyTimelapseRawDataInTimestampRange(
      TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopyTimelapseRawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<ThreeARawData> CopyThreeARawDataInTimestampRange(TimestampRange range) override {
    return extraInfo_ ? extraInfo_->CopyThreeARawDataInTimestampRange(range) : nullptr;
  }
  std::shared_ptr<ExposureRawData> CopySecondaryExposureRawData() override {
    return extraInfo_ ? extraInfo_->CopySecondaryExposureRawData() : nullptr;
  }
  std::shared_ptr<TimeMapRawData> CopyTimeMapRawData() override {
    return extraInfo_ ? extraInfo_->CopyTimeMapRawData() : nullptr;
  }
  // Passes a pointer to the Asset method. Calling a virtual method through such a pointer still
  // dispatches on the object, so the trailer asset's override runs and not this one again.
  awl::WritableBufferRef GetThumbnailData() override { return Forward(&Asset::GetThumbnailData); }
  awl::WritableBufferRef GetExtThumbnailData() override {
    return Forward(&Asset::GetExtThumbnailData);
  }
  awl::WritableBufferRef GetGpsData() override { return Forward(&Asset::GetGpsData); }
  awl::WritableBufferRef GetStarNumData() override { return Forward(&Asset::GetStarNumData); }
  awl::WritableBufferRef GetThreeAData() override { return Forward(&Asset::GetThreeAData); }
  awl::WritableBufferRef GetExposureData() override { return Forward(&Asset::GetExposureData); }
  awl::WritableBufferRef GetHighlightData() override { return Forward(&Asset::GetHighlightData); }
  awl::WritableBufferRef GetThreeASimData() override { return Forward(&Asset::GetThreeASimData); }
  awl::WritableBufferRef GetGyroData() override { return Forward(&Asset::GetGyroData); }
  awl::WritableBufferRef GetSecondaryExposureData() override {
    return Forward(&Asset::GetSecondaryExposureData);
  }
  awl::WritableBufferRef GetSecondaryGyroData() override {
    return Forward(&Asset::GetSecondaryGyroData);
  }
  awl::WritableBufferRef GetFramePtsData() override { return Forward(&Asset::GetFramePtsData); }
  awl::WritableBufferRef GetTimeMapData() override { return Forward(&Asset::GetTimeMapData); }
  awl::WritableBufferRef GetSpeedData() override { return Forward(&Asset::GetSpeedData); }
  awl::WritableBufferRef GetTBoxData() override { return Forward(&Asset::GetTBoxData); }
  // Without a trailer nothing is written and -1 is returned; no trailer is created on demand.
  int WriteExtraFrame(uint8_t frameType, const uint8_t* data, int size) override {
    return extraInfo_ ? extraInfo_->WriteExtraFrame(frameType, data, size) : -1;
  }
  // The 0 is returned without a log entry, unlike the Ask queries below.
  int GetPtsType() override { return extraInfo_ ? extraInfo_->GetPtsType() : 0; }
  bool IsVideoSelfie() override { return extraInfo_ && extraInfo_->IsVideoSelfie(); }
  int GetOffsetState() override { return extraInfo_ ? extraInfo_->GetOffsetState() : 0; }
  // Without a trailer asset: false or 0, logged.
  bool IsSelfie() override { return Ask(&Asset::IsSelfie, false, __func__); }
  // __func__ has to be written here and not inside Ask, because it names the function that
  // contains it and that name goes into the log.
  bool IsGlidelockOnline() override { return Ask(&Asset::IsGlidelockOnline, false, __func__); }
  bool IsDewarp() override { return Ask(&Asset::IsDewarp, false, __func__); }
  bool IsRawGyro() override { return Ask(&Asset::IsRawGyro, false, __func__); }
  int BatteryType() override { return Ask(&Asset::BatteryType, 0, __func__); }
  int CameraPosture() override { return Ask(&Asset::CameraPosture, 0, __func__); }
  // Without a trailer asset: empty or 0, logged.
  std::shared_ptr<cvn::EmPlaylist> GetEmPlayList() override {
    // The empty braces take no part in template deduction, so T comes from the method pointer
    // alone and the fallback is a null shared_ptr.
    return Ask(&Asset::GetEmPlayList, {}, __func__, "extraInfoAsset_ is empty, GetEmPlayList return nullptr");
  }
  double GetFirstFrameTimeOffsetMs() override {
    // The fallback must be 0.0: with a plain 0, T would be deduced both as double and as int, and
    // the call would not compile.
    return Ask(&Asset::GetFirstFrameTimeOffsetMs, 0.0, __func__,
               "extraInfoAsset_ is empty, GetFirstFrameTimeOffsetMs return 0.0");
  }
  // The trailer's "dimension" when it records both sides, else the asset's size.
  int GetDimensionWidth() override { return HasRecordedDimension() ? extraInfo_->GetWidth() : GetWidth(); }
  // Shares one test with the width, so both sides come from the same source. A trailer with width
  // 4000 and height 0 is passed over for both.
  int GetDimensionHeight() override { return HasRecordedDimension() ? extraInfo_->GetHeight() : GetHeight(); }

 protected:
  // Demands both sides above zero, so a half-filled trailer counts as having no dimension.
  bool HasRecordedDimension() { return extraInfo_ && extraInfo_->GetWidth() > 0 && extraInfo_->GetHeight() > 0; }

  // The description fields both assets fill alike: the asset's kind, size and
  // sensor ranges, the trailer's keys, each when its key is there, and the
  // camera and lenses.
  void FillDescription(AssetInfo& info);
  // HasKey, Text and IntOf work through the virtual metadata methods, so each derived class
  // decides which stores are searched.
  bool HasKey(const std::string& key);
  std::string Text(const std::string& key);
  int32_t IntOf(const std::string& key);
  // Returns a default-constructed buffer reference without a trailer. The get() is needed because
  // unique_ptr offers no ->* operator.
  awl::WritableBufferRef Forward(awl::WritableBufferRef (Asset::*get)()) {
    return extraInfo_ ? (extraInfo_.get()->*get)() : awl::WritableBufferRef();
  }
  // Logs a query `op` made of an asset that has no trailer asset, under the
  // asset's own qualified name and severity.
  virtual void LogNoTrailer(const char* op, const char* what) = 0;

  // Sole owner of the trailer asset; null means there is none, and every method here has to allow
  // for that.
  std::unique_ptr<ExtraInfoAsset> extraInfo_;

 private:
  template <typename T>
  T Ask(T (Asset::*get)(), T fallback, const char* op, const char* what = "AssetFile does not contain ExtraInfo!") {
    // T is deduced from the method and the fallback together, so both must have exactly the same
    // type. The log call is reached only when no trailer exists.
    if (extraInfo_) return (extraInfo_.get()->*get)();
    LogNoTrailer(op, what);
    return fallback;
  }
};

}  // namespace olmrender
