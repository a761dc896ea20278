/*
 * Re-renders a clip frame by frame, each frame remapped by the orientation that the trajectory
 * holds for its time, into a temporary video. The trajectory file is used up by a run: it is read
 * whole and deleted before the output is created, so a bad trajectory ends the run without
 * touching the video. From then on a suspension, or a clip without a readable frame, takes the
 * temporary video away again. The shared StageContext carries the paths and the suspend flag in
 * and the progress out.
 */
#include "video_stabilize.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cv_io/video_capture.h"
#include "cv_io/video_writer.h"
#include "equirect_rotation.h"
#include "llog/llog.h"
#include "trajectory.h"

namespace slam_stabilizer {
namespace {

// True only when the file is really gone; a file that was not there counts as a failure as well.
bool RemoveFile(const std::string& path, const char* message) {
  if (std::remove(path.c_str()) == 0) return true;
  LLOG(INFO) << message;
  std::cerr << message << ": " << std::strerror(errno) << '\n';
  return false;
}

}  // namespace

int RunVideoStabilize(StageContext& context) {
  LLOG(INFO) << "Starting Run Video Stabilize";
  LLOG(INFO) << "Read video of original resolution";
  const std::string trajectoryPath = context.temp_dir_ + "fusion_trajectory.txt";
  cvio::VideoCapture reader(context.source_video_path_);
  if (!reader.isOpened()) {
    LLOG(INFO) << "Unable to open the video.";
    // The result is not looked at, because the run fails either way.
    RemoveFile(trajectoryPath, "Error deleting fusion_trajectory.txt");
    return kStabilizeFailed;
  }
  const double fps = reader.get(cv::CAP_PROP_FPS);
  const int width = static_cast<int>(reader.get(cv::CAP_PROP_FRAME_WIDTH));
  const int height = static_cast<int>(reader.get(cv::CAP_PROP_FRAME_HEIGHT));

  LLOG(INFO) << "Read quat data from trajectory.txt";
  std::vector<TrajectoryPose> poses;
  std::string error;
  const TrajectoryRead read = ReadTrajectory(trajectoryPath, context.suspended_, poses, &error);
  if (read == TrajectoryRead::kSuspended) {
    // A suspension is reported as such only when the file could be deleted; otherwise the run
    // counts as failed.
    if (!RemoveFile(trajectoryPath, "Error deleting fusion_trajectory.txt")) return kStabilizeFailed;
    LLOG(INFO) << "Suspend!";
    return kStabilizeSuspended;
  }
  // Deleted before the verdict on its content is acted on, so an invalid trajectory does not stay
  // behind either.
  if (!RemoveFile(trajectoryPath, "Error deleting fusion_trajectory.txt")) return kStabilizeFailed;
  std::cout << "fusion_trajectory.txt successfully deleted" << std::endl;
  if (read == TrajectoryRead::kInvalid) {
    LLOG(ERROR) << "slam_stabilizer::RunVideoStabilize: bad trajectory, " << error;
    return kStabilizeFailed;
  }
  const TrajectoryTimeline timeline(std::move(poses), fps);

  EquirectRotation rotation(width, height, fps);
  cv::Mat output(height, width, CV_8UC3, cv::Scalar::all(0));
  std::error_code ec;
  // The error_code overloads do not throw on a file system error; whether the path can be written
  // shows when the writer is opened.
  if (std::filesystem::exists(context.temp_video_path_, ec)) {
    std::filesystem::remove(context.temp_video_path_, ec);
    LLOG(INFO) << "Successfully deleting existing old temp stabilized video without audio file.";
  }
  cvio::VideoWriter writer(context.temp_video_path_, cvio::VideoWriter::fourcc('a', 'v', 'c', '1'), fps,
                           cv::Size(width, height), true);
  if (!writer.isOpened()) {
    LLOG(INFO) << "Unable to open the stabilized video writer.";
    return kStabilizeFailed;
  }

  LLOG(INFO) << "Starting to adapt quat data to video frame";
  const int64_t interval = MessageInterval(context.frame_count_);
  cv::Mat frame;
  uint32_t j = 0;
  while (true) {
    if (context.suspended_) {
      // The writer lets go of its file before the removal, since Windows does not delete a file
      // that is held open in the usual way.
      frame.release();
      writer.release();
      reader.release();
      if (!RemoveFile(context.temp_video_path_, "Error deleting temp stabilized video without audio")) {
        return kStabilizeFailed;
      }
      LLOG(INFO) << "Suspend!";
      return kStabilizeSuspended;
    }
    if (!reader.read(frame) || frame.empty()) break;
    // Frames are matched to poses by time; the frames after the trajectory's
    // last line are written as read.
    if (timeline.Covers(j / fps)) {
      // Frame j belongs to the time j / fps: at 25 frames a second, frame 50 looks up 2.0 s.
      // OrientationAt needs a pose to answer with, which Covers has just established.
      rotation.BuildMap(timeline.OrientationAt(j / fps));
      rotation.Apply(frame, output);
      writer.write(output);
    } else {
      writer.write(frame);
    }
    ++j;
    // Set after the increment, so that it counts the frames already written.
    context.stabilize_progress_ = Percent(j, context.frame_count_);
    if (j % interval == 0) {
      LLOG(INFO) << "Finishing process frame : " << j << " / " << context.frame_count_;
    }
  }
  frame.release();
  // Closed on the normal path too before the file may be removed below.
  writer.release();
  reader.release();
  // A clip of which no frame could be read gives a video without a picture:
  // not a stabilised clip.
  if (j == 0) {
    LLOG(INFO) << "No frame of the original resolution video could be read.";
    RemoveFile(context.temp_video_path_, "Error deleting temp stabilized video without audio");
    return kStabilizeFailed;
  }
  LLOG(INFO) << "Finishing Run Video Stabilize";
  return kStabilizeDone;
}

}  // namespace slam_stabilizer
