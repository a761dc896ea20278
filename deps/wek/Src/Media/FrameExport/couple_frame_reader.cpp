#include "Media/FrameExport/couple_frame_reader.h"

#include <iomanip>

#include "Foundation/Util/float_util.h"
#include "llog/llog.h"

namespace wek {

CoupleFrameReader::CoupleFrameReader(const std::vector<std::string>& urls, uint64_t userData) {
  CHECK(urls.size() == 2) << " error urls size " << urls.size();
  first_ = std::make_shared<FrameReaderInternal>(urls[0], userData);
  second_ = std::make_shared<FrameReaderInternal>(urls[1], 0);
}

CoupleFrameReader::~CoupleFrameReader() {
  second_.reset();
  first_.reset();
}

cvn::ErrorPtr CoupleFrameReader::Init() {
  if (cvn::ErrorPtr error = first_->Init()) return error;
  return second_->Init();
}

cvn::ErrorPtr CoupleFrameReader::Seek(double timeMs, bool accurate) {
  if (cvn::ErrorPtr error = first_->Seek(timeMs, accurate)) return error;
  return second_->Seek(timeMs, accurate);
}

cvn::ErrorPtr CoupleFrameReader::NextVideoFrame(FrameExporterSamplePtr& outSample) {
  cvn::MediaSamplePtr a;
  cvn::MediaSamplePtr b;
  if (cvn::ErrorPtr error = first_->NextVideoFrame(a)) return error;
  if (cvn::ErrorPtr error = second_->NextVideoFrame(b)) return error;
  if (!equal(a->GetMeta()->srcTimeMs, b->GetMeta()->srcTimeMs)) {
    LLOG(ERROR) << std::fixed << " couple next video frame src time mismatch ("
                << a->GetMeta()->srcTimeMs << "!= " << b->GetMeta()->srcTimeMs << ")";
  }
  outSample = MediaSampleToExporterSample({a, b});
  return nullptr;
}

cvn::ErrorPtr CoupleFrameReader::NextVideoKeyFrame(FrameExporterSamplePtr& outSample) {
  cvn::MediaSamplePtr a;
  cvn::MediaSamplePtr b;
  if (cvn::ErrorPtr error = first_->NextVideoKeyFrame(a)) return error;
  if (cvn::ErrorPtr error = second_->NextVideoKeyFrame(b)) return error;
  if (a->GetMeta()->srcTimeMs != b->GetMeta()->srcTimeMs) {
    LLOG(ERROR) << std::fixed << " couple next video key frame src time mismatch ("
                << a->GetMeta()->srcTimeMs << "!= " << b->GetMeta()->srcTimeMs << ")";
  }
  outSample = MediaSampleToExporterSample({a, b});
  return nullptr;
}

void CoupleFrameReader::SetConfigurationVideoDecodeSettingCallBack(
    VideoDecodeSettingCallBack callback) {
  first_->SetConfigurationVideoDecodeSettingCallBack(callback);
  second_->SetConfigurationVideoDecodeSettingCallBack(callback);
}

void CoupleFrameReader::SetFormatCacheDir(const std::string& folder) {
  first_->SetFormatCacheDir(folder);
  second_->SetFormatCacheDir(folder);
}

}  // namespace wek
