// A synthetic dual-fisheye rig: two 190-degree equidistant lenses looking
// along +x and -x, their fisheye-to-sphere maps over a 2:1 sphere map, and
// lens images rendered from a smooth colour scene or from photographs laid
// round the sphere.
#pragma once

#include <cmath>
#include <functional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace ulv::testing {

constexpr double kHalfFov = 95.0 * CV_PI / 180.0;

// The colour (B, G, R, 8-bit levels) the rig sees in direction d.
using Scene = std::function<cv::Vec3d(const cv::Vec3d& d)>;

inline cv::Vec3d sceneColour(const cv::Vec3d& d) {
  cv::Vec3d c;
  for (int k = 0; k < 3; ++k)
    c[k] = 100 + 35 * std::sin(2.1 * d[0] + 3 * d[1] + k) + 25 * std::cos(4 * d[2] - 0.7 * k) +
           8 * std::sin(23 * d[1]) * std::cos(19 * d[2]);
  return c;
}

// Photographs of Debian's python3-skimage (astronaut and the Hubble deep
// field public domain, chelsea, coffee and rocket public domain or CC0).
inline std::string photoPath(const std::string& name) {
  return "/usr/lib/python3/dist-packages/skimage/data/" + name;
}

// Two photographs side by side round the sphere, each over half the
// longitudes; the lenses' seams run down the middle of each. Empty when a
// photograph cannot be read.
inline cv::Mat photoPanorama(const std::string& first, const std::string& second, int height) {
  cv::Mat halves[2] = {cv::imread(photoPath(first), cv::IMREAD_COLOR),
                       cv::imread(photoPath(second), cv::IMREAD_COLOR)};
  if (halves[0].empty() || halves[1].empty()) return cv::Mat();
  for (cv::Mat& h : halves) cv::resize(h, h, cv::Size(height, height), 0, 0, cv::INTER_CUBIC);
  cv::Mat panorama;
  cv::hconcat(halves[0], halves[1], panorama);
  return panorama;
}

// The panorama (longitude from +x towards +y across its columns, colatitude
// down its rows) as a scene, sampled bilinearly.
inline Scene panoramaScene(const cv::Mat& panorama) {
  return [panorama](const cv::Vec3d& d) {
    double phi = std::atan2(d[1], d[0]);
    if (phi < 0) phi += 2 * CV_PI;
    const double theta = std::acos(std::clamp(d[2], -1.0, 1.0));
    const int W = panorama.cols, H = panorama.rows;
    double x = phi / (2 * CV_PI) * W - 0.5, y = std::clamp(theta / CV_PI * H - 0.5, 0.0, H - 1.0);
    if (x < 0) x += W;
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = (x0 + 1) % W, y1 = std::min(y0 + 1, H - 1);
    const double fx = x - x0, fy = y - y0;
    cv::Vec3d c;
    for (int k = 0; k < 3; ++k)
      c[k] = (1 - fy) * ((1 - fx) * panorama.at<cv::Vec3b>(y0, x0)[k] + fx * panorama.at<cv::Vec3b>(y0, x1)[k]) +
             fy * ((1 - fx) * panorama.at<cv::Vec3b>(y1, x0)[k] + fx * panorama.at<cv::Vec3b>(y1, x1)[k]);
    return c;
  };
}

// lens 0 looks along +x, lens 1 along -x. Positions are normalised over the
// lens image, pixel i spanning i / side to (i + 1) / side.
inline cv::Mat sphereMap(int lens, int W, int H) {
  cv::Mat map(H, W, CV_32FC2);
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      const double theta = i * CV_PI / H, phi = j * 2 * CV_PI / W;
      const cv::Vec3d d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                        std::cos(theta));
      const double ax = lens == 0 ? d[0] : -d[0];
      const double py = lens == 0 ? d[1] : -d[1];
      const double alpha = std::acos(std::clamp(ax, -1.0, 1.0));
      const double beta = std::atan2(d[2], py);
      const double r = alpha / kHalfFov * 0.5;
      map.at<cv::Vec2f>(i, j) = cv::Vec2f(static_cast<float>(0.5 + r * std::cos(beta)),
                                          static_cast<float>(0.5 + r * std::sin(beta)));
    }
  return map;
}

// A side x side BGR lens image of the scene; `tone` maps a scene value to the
// stored value.
inline cv::Mat lensImage(int lens, int side, const std::function<double(double)>& tone,
                         const Scene& scene = sceneColour) {
  cv::Mat image(side, side, CV_8UC3, cv::Scalar::all(0));
  cv::parallel_for_(cv::Range(0, side), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y)
      for (int x = 0; x < side; ++x) {
        const double u = (x + 0.5) / side - 0.5, v = (y + 0.5) / side - 0.5;
        const double r = std::hypot(u, v);
        if (r > 0.5) continue;
        const double alpha = r / 0.5 * kHalfFov, beta = std::atan2(v, u);
        const double s = std::sin(alpha);
        cv::Vec3d d(std::cos(alpha), s * std::cos(beta), s * std::sin(beta));
        if (lens == 1) d = cv::Vec3d(-d[0], -d[1], d[2]);
        const cv::Vec3d c = scene(d);
        for (int k = 0; k < 3; ++k)
          image.at<cv::Vec3b>(y, x)[k] = cv::saturate_cast<uint8_t>(tone(c[k]));
      }
  });
  return image;
}

// The lens image seen on the sphere through its map.
inline cv::Mat onSphere(const cv::Mat& lens, const cv::Mat& map) {
  cv::Mat planes[2];
  cv::split(map, planes);
  planes[0] = planes[0] * lens.cols - 0.5;
  planes[1] = planes[1] * lens.rows - 0.5;
  cv::Mat out;
  cv::remap(lens, out, planes[0], planes[1], cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::Mat f;
  out.convertTo(f, CV_32FC3);
  return f;
}

}  // namespace ulv::testing
