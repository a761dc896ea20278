/*
 * Produces synthetic fisheye footage whose camera motion is known exactly, and measures the motion
 * seen in decoded footage. A lens model is parsed from a generated offset text, a random panorama
 * is painted, and frames are rendered by sending pixel rays through the lens and the camera
 * orientation into that panorama. Orientations depend on the path's settings and the frame index
 * alone, so a test can ask for a true pose or step in any order and get what was rendered. The
 * clip writer pipes such frames raw into an ffmpeg process.
 */
#include "fisheye_scene.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "lens/lens_calib.h"
#include "lens/lens_offset_text.h"

namespace cvn::visionstab::testing {

namespace {

constexpr double kDeg = M_PI / 180.0;

Eigen::Quaterniond About(const Eigen::Vector3d& axis, double degrees) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(degrees * kDeg, axis));
}

}  // namespace

std::string FisheyeOffset(cv::Size frame) {
  // Lens version 12 above lens type 41 in the closing field.
  const int closing = (12 << 8) | 41;
  char text[256];
  // A 720 x 720 frame gives "1_360.000_360.000_360.000_0.000_0.000_0.000_720_720_3113", where 3113
  // is 12 * 256 + 41.
  std::snprintf(text, sizeof text, "1_%.3f_%.3f_%.3f_0.000_0.000_0.000_%d_%d_%d", frame.width / 2.0, frame.height / 2.0,
                std::min(frame.width, frame.height) / 2.0, frame.width, frame.height, closing);
  return text;
}

std::shared_ptr<GeometryWrapperBase> FisheyeLens(cv::Size frame) {
  LensCalibList lenses;
  if (ParseLensCalibs(FisheyeOffset(frame), lenses) != 0 || lenses.Empty()) return nullptr;
  return CreateLensGeometry(LensCalibToGeometryParams(lenses[0]), lenses[0].modelType);
}

cv::Mat MakeScene(int width, unsigned seed) {
  const int height = width / 2;
  cv::Mat scene(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer steps keep the channels in a byte: blue runs from 60 to 139 and green from 70 to
      // 159.
      scene.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(60 + 80 * x / width), static_cast<uchar>(70 + 90 * y / height), 110);
    }
  }
  cv::RNG rng(seed);
  // Density is fixed per area: width 4096 gives 4096 * 2048 / 900 = 9320 shapes, with r from 10 to
  // 44 because the upper bound is exclusive.
  const int shapes = width * height / 900;
  for (int i = 0; i < shapes; ++i) {
    const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
    const int r = rng.uniform(width / 400, width / 90);
    const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    if (i % 2) {
      cv::circle(scene, centre, r, colour, cv::FILLED, cv::LINE_AA);
    } else {
      cv::rectangle(scene, centre - cv::Point(r, r / 2), centre + cv::Point(r, r / 2), colour, cv::FILLED, cv::LINE_AA);
    }
  }
  cv::GaussianBlur(scene, scene, cv::Size(0, 0), width / 2048.0);
  return scene;
}

cv::Mat RenderFisheye(const cv::Mat& scene, const GeometryWrapperBase& lens, const Eigen::Quaterniond& orientation,
                      cv::Size frame) {
  cv::Mat mapX(frame, CV_32F), mapY(frame, CV_32F), inside(frame, CV_8U);
  const double w = scene.cols, h = scene.rows;
  // Threads write separate rows, so the matrices need no lock; the lens is shared, so its const
  // calls must bear running at the same time.
  cv::parallel_for_(cv::Range(0, frame.height), [&](const cv::Range& rows) {
    for (int v = rows.start; v < rows.end; ++v) {
      for (int u = 0; u < frame.width; ++u) {
        // The lens sees a pixel whose ray lies in its field of view and maps
        // back onto it.
        const Eigen::Vector2d pixel(static_cast<double>(u), static_cast<double>(v));
        Eigen::Vector3d ray;
        Eigen::Vector2d back;
        lens.Unproject(pixel, ray);
        const bool seen = lens.Project(ray, back) && (back - pixel).norm() < 0.5;
        inside.at<uchar>(v, u) = seen ? 255 : 0;
        // Unseen pixels look straight ahead merely to keep the maps finite; the mask blanks them
        // later.
        const Eigen::Vector3d d = orientation * (seen ? ray : Eigen::Vector3d::UnitZ());
        const double lon = std::atan2(d.x(), d.z());
        // The clamp stops a rounding excess past 1 from turning asin into NaN.
        const double lat = std::asin(std::max(-1.0, std::min(1.0, d.y() / d.norm())));
        // Pixel centres sit at whole coordinates, hence the -0.5: longitude 0 in a 4096-wide scene
        // maps to 2047.5, between the two middle columns.
        mapX.at<float>(v, u) = static_cast<float>((lon / (2 * M_PI) + 0.5) * w - 0.5);
        mapY.at<float>(v, u) = static_cast<float>((lat / M_PI + 0.5) * h - 0.5);
      }
    }
  });
  cv::Mat seen, out = cv::Mat::zeros(frame, CV_8UC3);
  // Wrapping lets samples at longitude +-180 degrees blend the last column with the first, so no
  // seam shows.
  cv::remap(scene, seen, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  seen.copyTo(out, inside);
  return out;
}

Eigen::Quaterniond CameraPath::Orientation(int k) const {
  // Seeding per frame keeps the jitter free of call order. Neighbouring seeds share values only
  // for frames 7919 apart.
  cv::RNG rng(seed * 7919u + static_cast<unsigned>(k));
  const double yaw = rng.uniform(-shakeDeg, shakeDeg);
  const double pitch = rng.uniform(-shakeDeg, shakeDeg);
  const double roll = rng.uniform(-shakeDeg, shakeDeg);
  // The rightmost turn acts first, so pan is outermost. Pan and yaw share an axis and add up:
  // frame 10 at 0.4 degrees per frame lies 4 degrees round, plus its yaw jitter.
  return About(Eigen::Vector3d::UnitY(), panDegPerFrame * k) * About(Eigen::Vector3d::UnitY(), yaw) *
         About(Eigen::Vector3d::UnitX(), pitch) * About(Eigen::Vector3d::UnitZ(), roll);
}

Eigen::Matrix3d CameraPath::Step(int k) const {
  return (Orientation(k).conjugate() * Orientation(k - 1)).toRotationMatrix();
}

bool WriteFisheyeClip(const std::string& path, const CameraPath& plan, cv::Size frame, unsigned sceneSeed) {
  const std::shared_ptr<GeometryWrapperBase> lens = FisheyeLens(frame);
  if (!lens) return false;
  const cv::Mat scene = MakeScene(4096, sceneSeed);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", plan.frames / plan.fps);
  // Raw video has no header, so size, pixel format and rate must match the rendered frames. The
  // tone has no end of its own; -t stops it.
  const std::string command =
      "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s " + std::to_string(frame.width) + "x" +
      std::to_string(frame.height) + " -r " + std::to_string(plan.fps) +
      " -i - -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + seconds +
      " -map 0:v -map 1:a -c:v libx264 -preset veryfast -crf 18 -g 30 -bf 2 -threads 1 -pix_fmt yuv420p"
      " -c:a aac -b:a 96k '" +
      path + "'";
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) return false;
  bool written = true;
  for (int k = 0; k < plan.frames && written; ++k) {
    const cv::Mat picture = RenderFisheye(scene, *lens, plan.Orientation(k), frame);
    const size_t bytes = picture.total() * picture.elemSize();
    written = std::fwrite(picture.data, 1, bytes, pipe) == bytes;
  }
  // pclose comes first so that the process is waited for even after a short write.
  return pclose(pipe) == 0 && written;
}

std::vector<cv::Mat> ReadFrames(const std::string& path) {
  std::vector<cv::Mat> frames;
  cv::VideoCapture reader(path);
  cv::Mat frame;
  while (reader.read(frame)) frames.push_back(frame.clone());
  return frames;
}

std::vector<cv::Point2d> CentreShiftsDeg(const std::vector<cv::Mat>& frames, double pixelsPerDegree) {
  std::vector<cv::Point2d> shifts;
  cv::Mat previous, window;
  for (const cv::Mat& frame : frames) {
    const int side = std::min(frame.cols, frame.rows) / 2;
    const cv::Rect centre((frame.cols - side) / 2, (frame.rows - side) / 2, side, side);
    cv::Mat grey, current;
    cv::cvtColor(frame(centre), grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(current, CV_64F);
    // The window is made once, so all frames must share one size. It fades the crop's edges, which
    // would otherwise disturb the correlation.
    if (window.empty()) cv::createHanningWindow(window, current.size(), CV_64F);
    if (!previous.empty()) shifts.push_back(cv::phaseCorrelate(previous, current, window) / pixelsPerDegree);
    previous = current;
  }
  return shifts;
}

double CentrePixelsPerDegree(const GeometryWrapperBase& lens) {
  Eigen::Vector2d axis, off;
  lens.Project(Eigen::Vector3d::UnitZ(), axis);
  lens.Project(Eigen::Vector3d(std::sin(0.5 * kDeg), 0, std::cos(0.5 * kDeg)), off);
  return (off - axis).norm() / 0.5;
}

double Mean(const std::vector<double>& values) {
  return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

// Divides by n - 1: {1, 3} gives sqrt(2 / 1) = 1.414. Fewer than two values give 0.
double StdDev(const std::vector<double>& values) {
  const double mean = Mean(values);
  double sum = 0;
  for (const double v : values) sum += (v - mean) * (v - mean);
  return values.size() > 1 ? std::sqrt(sum / (values.size() - 1)) : 0;
}

double AngleDeg(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  return Eigen::AngleAxisd(a.transpose() * b).angle() / kDeg;
}

}  // namespace cvn::visionstab::testing
