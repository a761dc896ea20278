/*
 * Takes a stabilisation run from raw settings to a finished file. The settings are checked first,
 * then the shared stabilizer_ gets a reduced frame size, a lens offset and a motion estimator, and
 * is fed the decoded frames one by one. After one solve it is switched to the full frame size, and
 * the input is read again from the start to be warped, frame k through correction k, so both
 * passes have to see the same frames in the same order. The pictures land in a temporary video,
 * and the final path is filled by the sound step. Progress and the suspend flag are atomics, as
 * other threads touch them during the run.
 */
#include "vstab_fisheye/vstab_fisheye.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "cv_io/video_capture.h"
#include "cv_io/video_writer.h"
#include "lens/lens_offset_transforms.h"
#include "llog/llog.h"
#include "vision_stab/warp_grid.h"
#include "vstab_fisheye/source_sound_remux.h"
#include "vstab_fisheye/warp_grid_upsample.h"

namespace {

using cvn::visionstab::FMotionEstimator;
using cvn::visionstab::MotionEstimatorParams;
using cvn::visionstab::WarpGrid;

// Motion is analysed at this long side.
constexpr double kAnalysisSide = 720;
// The warp map is computed on a grid of this many nodes along the long and
// the short side and spread over the frame.
constexpr int kGridLong = 48;
constexpr int kGridShort = 27;

// Run_Vstab_Fisheye returns these numbers to its caller, so renumbering them changes the contract
// stated in the header.
enum Result : int32_t { kDone = 0, kEmptyPath = 1, kFailed = 2, kSuspended = 3 };

// The writer's codes, in the order they are tried.
const std::vector<int>& WriterCodes() {
  // avc1 is reached only when the writer does not open with MJPG.
  static const std::vector<int> codes = {cvio::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                                         cvio::VideoWriter::fourcc('a', 'v', 'c', '1')};
  return codes;
}

// 0 while the total is unknown.
double Percent(int done, int total) { return total > 0 ? std::min(100.0, 100.0 * done / total) : 0.0; }

// A file that does not exist is no error: remove then returns false with a clear error code, and
// nothing is logged. The error_code overload also reports failures without throwing, which matters
// because a destructor calls this.
void Remove(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::remove(path, ec) && ec) {
    LLOG(ERROR) << "cannot delete " << path << ": " << ec.message();
    std::cerr << "cannot delete " << path << ": " << ec.message() << '\n';
  }
}

// The files a run writes, removed when it ends without Keep (a failure, a
// stop or an exception): no half output stays.
class OutputFiles {
 public:
  OutputFiles(std::string videoOnly, std::string output)
      : videoOnly_(std::move(videoOnly)), output_(std::move(output)) {}
  // The pictures-only file goes even after Keep, since it is just an intermediate; Keep spares the
  // final output alone.
  ~OutputFiles() {
    Remove(videoOnly_);
    if (!kept_) Remove(output_);
  }
  // A copy would delete the same paths again when it is destroyed, even if Keep had been called on
  // the other object.
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string videoOnly_;
  std::string output_;
  bool kept_ = false;
};

}  // namespace

Vstab_Fisheye::Vstab_Fisheye(std::string inputPath, std::string outputPath, FisheyeStabInfo info)
    : input_path_(std::move(inputPath)),
      output_path_(std::move(outputPath)),
      info_(std::move(info)),
      stabilizer_(cvn::visionstab::VisionStabilizerFisheye::Create()) {}

// Both parts are percentages, hence the division by 100: a finished analysis and an output pass at
// 50 give (30 + 35) / 100 = 0.65.
double Vstab_Fisheye::GetProgress() const { return (0.3 * analysis_progress_ + 0.7 * output_progress_) / 100; }

// Only the stem changes, so the directory and the extension stay: "out/clip.mp4" becomes
// "out/clip_tmp.mp4".
std::string Vstab_Fisheye::VideoOnlyPath() const {
  std::filesystem::path path(output_path_);
  path.replace_filename(path.stem().string() + "_tmp" + path.extension().string());
  return path.string();
}

int32_t Vstab_Fisheye::Run_Vstab_Fisheye() {
  if (input_path_.empty() || output_path_.empty()) {
    LLOG(ERROR) << "Input video file path is empty!";
    return kEmptyPath;
  }
  // The field of view is tested as !(x > 0) so that a NaN is refused too; x <= 0 would let it
  // through.
  if (info_.videoWidth <= 0 || info_.videoHeight <= 0 || info_.outputWidth <= 0 || info_.outputHeight <= 0 ||
      !(info_.fovDegrees > 0)) {
    LLOG(ERROR) << "no frame size or output camera for " << input_path_ << ": video " << info_.videoWidth << "x"
                << info_.videoHeight << ", output " << info_.outputWidth << "x" << info_.outputHeight << ", fov "
                << info_.fovDegrees;
    return kFailed;
  }
  // No corner to track measures no motion, and an offset scaled or cropped
  // to no size describes no lens image: the output would be the input
  // passed off as stabilised.
  if (info_.maxCorners < 1) {
    LLOG(ERROR) << "no corners to track for " << input_path_ << ": maxCorners " << info_.maxCorners;
    return kFailed;
  }
  if (info_.offsetScaledWidth <= 0 || info_.offsetScaledHeight <= 0 || info_.offsetCropWidth <= 0 ||
      info_.offsetCropHeight <= 0) {
    LLOG(ERROR) << "no lens image size for " << input_path_ << ": offset scaled to " << info_.offsetScaledWidth
                << "x" << info_.offsetScaledHeight << ", cropped to " << info_.offsetCropWidth << "x"
                << info_.offsetCropHeight;
    return kFailed;
  }
  // A double, so the ratios below are not cut to whole numbers: a 3840x2160 video is declared as
  // 720x405. Only the declared size shrinks here; AddFrame is still handed the frame as it was
  // read.
  const double longSide = std::max(info_.videoWidth, info_.videoHeight);
  stabilizer_->SetFrameSize(static_cast<int32_t>(std::nearbyint(info_.videoWidth / longSide * kAnalysisSide)),
                            static_cast<int32_t>(std::nearbyint(info_.videoHeight / longSide * kAnalysisSide)));

  // The offset is rewritten for the scaled and cropped lens image before the stabiliser gets it;
  // the settings keep the original string, which is the one the error message shows.
  std::string offset;
  cvn::LensCropRequest crop;
  crop.scaledWidth = info_.offsetScaledWidth;
  crop.scaledHeight = info_.offsetScaledHeight;
  crop.croppedWidth = info_.offsetCropWidth;
  crop.croppedHeight = info_.offsetCropHeight;
  cvn::ScaleCropLensOffset(info_.lensOffset, offset, crop);
  if (!stabilizer_->SetLensOffset(offset)) {
    LLOG(ERROR) << "no lens in the offset \"" << info_.lensOffset << "\" of " << input_path_;
    return kFailed;
  }

  MotionEstimatorParams params;
  params.useClahe = true;
  params.maxCorners = info_.maxCorners;
  params.minCorners = 50;
  params.minMatches = 40;
  params.staticThreshold = 0.1f;
  params.pyramidLevels = 5;
  params.rollingShutterTime = info_.rollingShutterTime;
  params.frameRate = info_.frameRate;
  params.showTracking = false;
  params.showRansac = false;
  stabilizer_->SetMotionEstimator(std::make_shared<FMotionEstimator>(params));

  cvio::VideoCapture reader(input_path_);
  if (!reader.isOpened()) {
    LLOG(ERROR) << "can't open file: " << input_path_;
    return kFailed;
  }
  // A stream that states no frame count (0 or less) gives no analysis
  // progress; the output pass then counts against the frames analysed.
  const double count = reader.get(cv::CAP_PROP_FRAME_COUNT);
  // The range is tested before the cast because converting a double that does not fit an int is
  // undefined. A NaN fails the comparison and counts as unknown, 0.
  int frames = count >= 1 && count <= std::numeric_limits<int>::max() ? static_cast<int>(count) : 0;

  int added = 0;
  int64_t ticks = 0;
  cv::Mat frame;
  for (;;) {
    if (suspended_) {
      reader.release();
      LLOG(INFO) << "VisionStab Suspend!";
      return kSuspended;
    }
    // Read before the frame is, so the time is the reader's position ahead of this frame; after
    // the read it could already belong to the next one.
    const double timeMs = reader.get(cv::CAP_PROP_POS_MSEC);
    if (!reader.read(frame) || frame.empty()) break;
    // The lens and the maps describe frames of the stated size.
    if (frame.cols != info_.videoWidth || frame.rows != info_.videoHeight) {
      LLOG(ERROR) << "the frames of " << input_path_ << " are " << frame.cols << "x" << frame.rows << ", not "
                  << info_.videoWidth << "x" << info_.videoHeight;
      return kFailed;
    }
    // Only the stabiliser's own work is timed; decoding stays out of the average logged below.
    const int64_t start = cv::getTickCount();
    stabilizer_->AddFrame(frame, timeMs);
    ticks += cv::getTickCount() - start;
    ++added;
    analysis_progress_ = Percent(added, frames);
  }
  reader.release();
  // With an unknown total, Percent has returned 0 all along, so the analysis share jumps to done
  // here, and the frames just counted become the total for the output pass.
  if (frames == 0) {
    frames = added;
    analysis_progress_ = 100;
  }
  // Opening the input anew puts the reader back at the first picture, which keeps k below in step
  // with the order of the AddFrame calls.
  reader.open(input_path_);
  if (!reader.isOpened()) {
    LLOG(ERROR) << "can't open file: " << input_path_;
    return kFailed;
  }
  // Without a frame there is no motion to solve, and the average below would divide by zero.
  if (added == 0) {
    LLOG(INFO) << "Stab_Run_Stabilizer_Failed!";
    return kFailed;
  }
  const double seconds = static_cast<double>(ticks) / cv::getTickFrequency();
  LLOG(INFO) << "Total time cost estimation: " << seconds << "s  "
             << "|  Average time cost estimation: " << seconds * 1000 / added << "ms";

  // The angle goes in as radians and the shape as height over width, 0.5625 for 1920x1080. The
  // cast keeps that quotient from being an integer division, which would give 0 for a landscape
  // output.
  stabilizer_->SetLensGeometry(info_.fovDegrees * M_PI / 180, info_.xi, info_.outputWidth,
                               static_cast<double>(info_.outputHeight) / info_.outputWidth);
  const int64_t start = cv::getTickCount();
  stabilizer_->RunStabilizer();
  std::cout << static_cast<double>(cv::getTickCount() - start) / cv::getTickFrequency() << std::endl;

  const std::string videoOnly = VideoOnlyPath();
  // Made before the writer opens, so each return from here on cleans up. It is also declared
  // before the writer, so the writer is destroyed first and the deletion comes after it.
  OutputFiles files(videoOnly, output_path_);
  const cv::Size outputSize(info_.outputWidth, info_.outputHeight);
  cvio::VideoWriter writer;
  for (const int code : WriterCodes()) {
    if (writer.open(videoOnly, code, reader.get(cv::CAP_PROP_FPS), outputSize, true)) break;
  }
  if (!writer.isOpened()) {
    LLOG(ERROR) << "failed to output";
    return kFailed;
  }
  // The analysis ran at the reduced size; the maps are applied to full-size frames, so the size
  // has to change before the first GetMap.
  stabilizer_->SetFrameSize(info_.videoWidth, info_.videoHeight);

  const bool portrait = info_.outputHeight > info_.outputWidth;
  // The larger node count follows the longer output side; a square output is treated as landscape.
  WarpGrid grid(portrait ? kGridLong : kGridShort, portrait ? kGridShort : kGridLong);
  cv::Mat map, warped;
  // k is the index of the frame's correction while the map is fetched, and is raised before the
  // progress is set, where it serves as the number of frames done.
  for (int k = 0;;) {
    if (suspended_) {
      writer.release();
      LLOG(ERROR) << "VisionStab Suspend!";
      return kSuspended;
    }
    if (!reader.read(frame) || frame.empty()) break;
    if (!stabilizer_->GetMap(k, grid)) {
      writer.release();
      LLOG(ERROR) << "Stab_Run_Stabilizer GetMap failed!";
      return kFailed;
    }
    vstab_fisheye::UpsampleWarpGrid(grid.AsMat(), map, outputSize.height, outputSize.width);
    // Each map entry holds the source x and y of one output pixel, so the second map stays empty.
    // Positions outside the source repeat its edge pixels instead of showing a black border.
    cv::remap(frame, warped, map, cv::Mat(), cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar());
    ++k;
    writer.write(warped);
    output_progress_ = Percent(k, frames);
  }
  // The temporary video has to be finished on disk before the sound step reads it.
  writer.release();

  std::string error;
  if (!vstab_fisheye::CombineWithSourceSound(videoOnly, input_path_, output_path_, error)) {
    LLOG(ERROR) << "failed to put the sound back: " << error;
    return kFailed;
  }
  // Reached only after the sound step succeeded; any earlier exit lets the destructor delete the
  // output as well.
  files.Keep();
  return kDone;
}
