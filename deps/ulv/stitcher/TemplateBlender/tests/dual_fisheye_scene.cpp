/*
 * Makes synthetic dual-fisheye frames with known geometry, and the masks and score to judge a
 * stitch by. A rig describes the two lenses, both as offset text for the code under test and as
 * numbers for the renderers here. Rendering runs from frame pixel through the inverse lens curve
 * to a world direction and into an equirectangular image; lensView runs the other way. The
 * functions share the same conventions: +z is the top row, longitude falls as the column grows,
 * and lens 0 has the extra half turn.
 */
#include "dual_fisheye_scene.h"

#include <cmath>
#include <cstdio>
#include <random>

#include <opencv2/imgproc.hpp>

#include "Util/lens_defaults.h"

namespace cvn::stitcher::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Right-handed rotation about x for axis 0, y for axis 1 and z for any other value.
cv::Matx33d turn(int axis, double degrees) {
  const double a = degrees * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  if (axis == 0) return {1, 0, 0, 0, c, -s, 0, s, c};
  if (axis == 1) return {c, 0, s, 0, 1, 0, -s, 0, c};
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// World direction to lens frame, as the rig's offset describes the lens.
cv::Matx33d lensFrame(const RigLens& l, bool turned) {
  // The factors mirror the order in lensRotation, so the scene and the stitcher read the same
  // angles alike; changing one alone would turn the rendered lenses.
  cv::Matx33d m = turn(1, l.rotY + 90.0) * turn(2, l.rotZ) * turn(0, l.rotX);
  if (turned) m = m * turn(2, 180.0);
  return m;
}

// Radius against angle in degrees, before scaling to pixels. The coefficient list must hold at
// least five entries.
struct LensCurve {
  std::vector<double> c;
  double operator()(double t) const {
    return c[0] + c[1] * t + c[2] * t * t + c[3] * t * t * t + c[4] * t * t * t * t;
  }
  double slope(double t) const {
    return c[1] + 2 * c[2] * t + 3 * c[3] * t * t + 4 * c[4] * t * t * t;
  }
  // The angle whose radius is rho, by Newton from the linear guess.
  double inverse(double rho) const {
    double t = rho;
    // A fixed 30 steps with no convergence test, so rho must lie where the curve is rising; a zero
    // slope would divide by zero. Callers drop pixels beyond the image circle first.
    for (int i = 0; i < 30; ++i) t -= ((*this)(t) - rho) / slope(t);
    return t;
  }
};

// Longitude is cyclic and latitude is not, so x wraps and y is clamped. On a 400-column image x =
// 399.5 mixes columns 399 and 0 in equal parts.
cv::Vec3d bilinearWrapX(const cv::Mat& img, double x, double y) {
  const int W = img.cols, H = img.rows;
  x = std::fmod(x, static_cast<double>(W));
  // fmod keeps the sign of x, so a negative remainder is moved up by one width.
  if (x < 0) x += W;
  y = std::min(std::max(y, 0.0), H - 1.0);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = (x0 + 1) % W, y1 = std::min(y0 + 1, H - 1);
  const double fx = x - x0, fy = y - y0;
  cv::Vec3d out;
  for (int c = 0; c < 3; ++c) {
    out[c] = (1 - fy) * ((1 - fx) * img.at<cv::Vec3b>(y0, x0)[c] + fx * img.at<cv::Vec3b>(y0, x1)[c]) +
             fy * ((1 - fx) * img.at<cv::Vec3b>(y1, x0)[c] + fx * img.at<cv::Vec3b>(y1, x1)[c]);
  }
  return out;
}

}  // namespace

// The lens count comes first, then six numbers per lens, then frame size and lens type. Three
// decimals round positions and angles to a thousandth, while the renderers use the unrounded
// values.
std::string DualFisheyeRig::offsetText() const {
  std::string s = "2";
  char buf[128];
  for (const RigLens& l : lenses) {
    std::snprintf(buf, sizeof buf, "_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f", l.radius, l.centerX,
                  l.centerY, l.rotZ, l.rotY, l.rotX);
    s += buf;
  }
  std::snprintf(buf, sizeof buf, "_%d_%d_%d", frameWidth, frameHeight, lensType);
  return s + buf;
}

std::string DualFisheyeRig::firstLensOffsetText() const {
  const RigLens& l = lenses[0];
  char buf[160];
  // The frame is written as height by height, which fits lens 0 alone only when its half of the
  // frame is square.
  std::snprintf(buf, sizeof buf, "1_%.3f_%.3f_%.3f_%.3f_%.3f_%.3f_%d_%d_%d", l.radius, l.centerX, l.centerY,
                l.rotZ, l.rotY, l.rotX, frameHeight, frameHeight, lensType);
  return buf;
}

// Two square halves with one lens centred in each. Side 200 gives centres at x = 100 and 300 and a
// radius of 92, leaving 8 pixels of margin around the circle. With zero angles lens 1 looks along
// -x; the 180 degrees of lens 0 turn it towards +x.
DualFisheyeRig backToBackRig(int side, int lensType) {
  DualFisheyeRig rig;
  rig.lensType = lensType;
  rig.frameWidth = 2 * side;
  rig.frameHeight = side;
  const float half = side / 2.0f;
  const float radius = half - 8.0f;
  rig.lenses[0] = {half, half, radius, 180.0f, 0.0f, 0.0f};
  rig.lenses[1] = {side + half, half, radius, 0.0f, 0.0f, 0.0f};
  return rig;
}

// The same size, seed and grain repeat the same image, because every random draw comes from one
// generator in a fixed order. Inserting a draw changes everything drawn after it.
cv::Mat texturedEquirect(int width, int height, unsigned seed, double grain) {
  cv::RNG rng(seed);
  cv::Mat img(height, width, CV_8UC3);
  // Octaves of smooth noise, then a few hard-edged shapes.
  cv::Mat acc = cv::Mat::zeros(height, width, CV_32FC3);
  for (int octave = 0; octave < 7; ++octave) {
    // The grids grow from 8 to 512 cells across, each octave at 0.7 times the strength of the one
    // before.
    const int cells = 8 << octave;
    cv::Mat coarse(cells / 2 + 1, cells + 1, CV_32FC3);
    rng.fill(coarse, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(1));
    // The last grid column repeats the first, so the noise has matching values at the left and
    // right borders, where the longitude wraps.
    coarse.col(0).copyTo(coarse.col(cells));
    cv::Mat fine;
    cv::resize(coarse, fine, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    acc += fine * std::pow(0.7, octave);
  }
  // The weights of the seven octaves add up to about 3.06, so the average lands near 1.53 * 85 -
  // 51 = 79; values below zero are cut to black.
  acc.convertTo(img, CV_8UC3, 255.0 / 3.0, -0.2 * 255.0);
  for (int i = 0; i < 40; ++i) {
    // Anchor points stay out of the top and bottom sixths, where the projection stretches shapes
    // most.
    const cv::Point p(rng.uniform(0, width), rng.uniform(height / 6, height * 5 / 6));
    const cv::Scalar colour(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255));
    if (i % 2) {
      // The radius range starts at 10, so the height should be at least 110 for it to hold more
      // than nothing.
      cv::circle(img, p, rng.uniform(10, height / 10), colour, -1, cv::LINE_AA);
    } else {
      cv::rectangle(img, cv::Rect(p.x, p.y, rng.uniform(10, height / 8), rng.uniform(10, height / 8)),
                    colour, -1, cv::LINE_AA);
    }
  }
  // Fine grain and thin strokes: detail near the sampling limit.
  for (int i = 0; i < 300; ++i) {
    const cv::Point a(rng.uniform(0, width), rng.uniform(0, height));
    const cv::Point b(a.x + rng.uniform(-60, 60), a.y + rng.uniform(-60, 60));
    cv::line(img, a, b, cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)),
             rng.uniform(1, 4), cv::LINE_AA);
  }
  // Signed 16-bit values keep the negative half of the grain, and the sum is cut to 0..255 only in
  // the last conversion. The blur lowers the spread, so grain is the deviation before it.
  cv::Mat noise(height, width, CV_16SC3);
  rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(grain));
  cv::GaussianBlur(noise, noise, cv::Size(5, 5), 0.8);
  cv::Mat sum;
  img.convertTo(sum, CV_16SC3);
  sum += noise;
  sum.convertTo(img, CV_8UC3);
  
  return img;
}

// Walks the frame pixels and looks up what each one sees, which leaves no holes. Each pixel
// averages samples * samples rays, so the cost grows with the square of samples.
cv::Mat renderDualFisheye(const cv::Mat& equirect, const DualFisheyeRig& rig, int samples) {
  cv::Mat frame = cv::Mat::zeros(rig.frameHeight, rig.frameWidth, CV_8UC3);
  const LensCurve curve{olmrender::GetDefaultDistortionByLensType(rig.lensType)};
  // The field of view is looked up by the low byte of the lens type, the curve by the whole value.
  const double halfFov = olmrender::GetDefaultFovByLensType(rig.lensType & 0xff) / 2.0;
  const double W = equirect.cols, H = equirect.rows;
  for (int k = 0; k < 2; ++k) {
    const RigLens& l = rig.lenses[k];
    // For a rotation the transpose is the inverse, so this carries lens directions back to the
    // world.
    const cv::Matx33d toWorld = lensFrame(l, k == 0).t();
    // Pixels per unit of the curve, chosen so that half the field of view falls exactly on the
    // circle's radius.
    const double scale = l.radius / curve(halfFov);
    const int x0 = k * rig.frameWidth / 2, x1 = (k + 1) * rig.frameWidth / 2;
    // Rows run in parallel without locks because each writes only its own pixels.
    cv::parallel_for_(cv::Range(0, rig.frameHeight), [&](const cv::Range& rows) {
      for (int y = rows.start; y < rows.end; ++y) {
        for (int x = x0; x < x1; ++x) {
          cv::Vec3d sum(0, 0, 0);
          int hits = 0;
          for (int sy = 0; sy < samples; ++sy) {
            for (int sx = 0; sx < samples; ++sx) {
              // Samples spread evenly about the integer pixel centre: offset 0 for one sample,
              // -0.25 and +0.25 for two.
              const double px = x + (sx + 0.5) / samples - 0.5;
              const double py = y + (sy + 0.5) / samples - 0.5;
              const double dx = px - l.centerX, dy = py - l.centerY;
              // Outside the image circle a lens records nothing; there the
              // curve's inverse need not exist.
              const double rho = std::hypot(dx, dy);
              if (rho > l.radius) continue;
              const double theta = curve.inverse(rho / scale);
              if (theta > halfFov) continue;
              const double t = theta * kPi / 180.0, psi = std::atan2(dy, dx);
              const cv::Vec3d d = toWorld * cv::Vec3d(std::sin(t) * std::cos(psi),
                                                      std::sin(t) * std::sin(psi), std::cos(t));
              double phi = std::atan2(d[1], d[0]);
              if (phi < 0) phi += 2 * kPi;
              // Longitude 90 degrees lands at three quarters of the width; longitude 0 gives the
              // full width, which the sampler wraps to column 0.
              const double col = (2 * kPi - phi) / (2 * kPi) * W;
              // Rounding can push the z part slightly past 1, where acos has no value, hence the
              // clamp.
              const double row = std::acos(std::max(-1.0, std::min(1.0, d[2]))) / kPi * (H - 1);
              sum += bilinearWrapX(equirect, col, row);
              ++hits;
            }
          }
          if (hits == 0) continue;
          cv::Vec3b& o = frame.at<cv::Vec3b>(y, x);
          // Dividing by the hits and not by all samples keeps the rim of the circle from
          // darkening; pixels without a hit stay black.
          for (int c = 0; c < 3; ++c) o[c] = cv::saturate_cast<uchar>(sum[c] / hits);
        }
      }
    });
  }
  return frame;
}

// The geometry of renderDualFisheye with one ray per pixel centre, stored as unit world
// directions. Pixels no lens covers keep the zero vector, which renderTurnedDualFisheye reads as a
// marker. The rays depend on the rig alone, so one set serves many turns.
cv::Mat dualFisheyeRays(const DualFisheyeRig& rig) {
  cv::Mat rays = cv::Mat::zeros(rig.frameHeight, rig.frameWidth, CV_32FC3);
  const LensCurve curve{olmrender::GetDefaultDistortionByLensType(rig.lensType)};
  const double halfFov = olmrender::GetDefaultFovByLensType(rig.lensType & 0xff) / 2.0;
  for (int k = 0; k < 2; ++k) {
    const RigLens& l = rig.lenses[k];
    const cv::Matx33d toWorld = lensFrame(l, k == 0).t();
    const double scale = l.radius / curve(halfFov);
    const int x0 = k * rig.frameWidth / 2, x1 = (k + 1) * rig.frameWidth / 2;
    cv::parallel_for_(cv::Range(0, rig.frameHeight), [&](const cv::Range& rows) {
      for (int y = rows.start; y < rows.end; ++y) {
        for (int x = x0; x < x1; ++x) {
          const double dx = x - l.centerX, dy = y - l.centerY;
          const double rho = std::hypot(dx, dy);
          if (rho > l.radius) continue;
          const double theta = curve.inverse(rho / scale);
          if (theta > halfFov) continue;
          const double t = theta * kPi / 180.0, psi = std::atan2(dy, dx);
          const cv::Vec3d d =
              toWorld * cv::Vec3d(std::sin(t) * std::cos(psi), std::sin(t) * std::sin(psi), std::cos(t));
          rays.at<cv::Vec3f>(y, x) = cv::Vec3f(d);
        }
      }
    });
  }
  return rays;
}

// Turns the stored world rays before the lookup, so a sequence of camera poses skips the costly
// curve inversion.
cv::Mat renderTurnedDualFisheye(const cv::Mat& equirect, const cv::Mat& rays, const cv::Matx33d& turn) {
  cv::Mat frame = cv::Mat::zeros(rays.rows, rays.cols, CV_8UC3);
  const double W = equirect.cols, H = equirect.rows;
  const cv::Matx33f r(turn);
  cv::parallel_for_(cv::Range(0, rays.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const cv::Vec3f* ray = rays.ptr<cv::Vec3f>(y);
      cv::Vec3b* out = frame.ptr<cv::Vec3b>(y);
      for (int x = 0; x < rays.cols; ++x) {
        // A real ray has length 1, so a zero vector can only mean a pixel outside both circles.
        if (ray[x] == cv::Vec3f()) continue;
        const cv::Vec3f d = r * ray[x];
        double phi = std::atan2(d[1], d[0]);
        if (phi < 0) phi += 2 * kPi;
        const double col = (2 * kPi - phi) / (2 * kPi) * W;
        const double row = std::acos(std::max(-1.0f, std::min(1.0f, d[2]))) / kPi * (H - 1);
        const cv::Vec3d c = bilinearWrapX(equirect, col, row);
        for (int k = 0; k < 3; ++k) out[x][k] = cv::saturate_cast<uchar>(c[k]);
      }
    }
  });
  return frame;
}

// Unrolls one lens into an equirectangular view, going from world direction to lens pixel. This
// needs only the forward curve and no Newton steps. Directions the lens does not see stay black.
cv::Mat lensView(const cv::Mat& frame, const DualFisheyeRig& rig, int lens, int width, int height) {
  cv::Mat out = cv::Mat::zeros(height, width, CV_8UC3);
  const LensCurve curve{olmrender::GetDefaultDistortionByLensType(rig.lensType)};
  const double halfFov = olmrender::GetDefaultFovByLensType(rig.lensType & 0xff) / 2.0;
  const RigLens& l = rig.lenses[lens];
  const cv::Matx33d toLens = lensFrame(l, lens == 0);
  const double scale = l.radius / curve(halfFov);
  const int x0 = lens * rig.frameWidth / 2, x1 = (lens + 1) * rig.frameWidth / 2;
  const cv::Mat half = frame.colRange(x0, x1);
  cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
    for (int r = rows.start; r < rows.end; ++r) {
      // Row 0 and the last row are the poles themselves, so height must be at least 2.
      const double theta = r * kPi / (height - 1);
      for (int c = 0; c < width; ++c) {
        const double phi = 2 * kPi - c * 2 * kPi / width;
        const cv::Vec3d v = toLens * cv::Vec3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta),
                                               std::cos(theta));
        const double t = std::acos(std::max(-1.0, std::min(1.0, v[2]))) * 180.0 / kPi;
        if (t > halfFov) continue;
        const double rho = curve(t) * scale, psi = std::atan2(v[1], v[0]);
        // Lens centres are given in whole-frame pixels, so the start of the half is subtracted to
        // index the cut-out.
        const double px = l.centerX + rho * std::cos(psi) - x0, py = l.centerY + rho * std::sin(psi);
        if (px < 0 || py < 0 || px > half.cols - 1 || py > half.rows - 1) continue;
        const int ix = static_cast<int>(px), iy = static_cast<int>(py);
        // On the last column or row the neighbour is the pixel itself, so the blend stays inside
        // the lens's half.
        const int jx = std::min(ix + 1, half.cols - 1), jy = std::min(iy + 1, half.rows - 1);
        const double fx = px - ix, fy = py - iy;
        cv::Vec3b& o = out.at<cv::Vec3b>(r, c);
        for (int k = 0; k < 3; ++k) {
          o[k] = cv::saturate_cast<uchar>(
              (1 - fy) * ((1 - fx) * half.at<cv::Vec3b>(iy, ix)[k] + fx * half.at<cv::Vec3b>(iy, jx)[k]) +
              fy * ((1 - fx) * half.at<cv::Vec3b>(jy, ix)[k] + fx * half.at<cv::Vec3b>(jy, jx)[k]));
        }
      }
    }
  });
  return out;
}

// Moves the object, not the background, along the longitude. Object and background must have the
// same size.
cv::Mat sceneWithObject(const cv::Mat& background, const cv::Mat& object, const cv::Rect& region,
                        double degrees) {
  // Positive degrees shift left, towards greater longitude: 2 degrees on a 3600-column image are
  // -20 pixels.
  const double shift = -degrees * background.cols / 360.0;
  cv::Mat mask = cv::Mat::zeros(background.size(), CV_32F);
  mask(region).setTo(1.0f);
  const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, shift, 0, 1, 0);
  cv::Mat movedMask, movedObject;
  // The mask moves by the same linear interpolation as the object, so a shift by part of a pixel
  // gives a soft edge that the blend below mixes with the background.
  cv::warpAffine(mask, movedMask, move, mask.size(), cv::INTER_LINEAR);
  cv::warpAffine(object, movedObject, move, object.size(), cv::INTER_LINEAR);
  cv::Mat m3, bg, ob, out;
  cv::merge(std::vector<cv::Mat>(3, movedMask), m3);
  background.convertTo(bg, CV_32FC3);
  movedObject.convertTo(ob, CV_32FC3);
  const cv::Mat blend = bg.mul(cv::Scalar::all(1.0) - m3) + ob.mul(m3);
  blend.convertTo(out, CV_8UC3);
  return out;
}

// Imitates a near object seen from two lens positions: each lens gets its own scene, with the
// object moved half the parallax in opposite directions, so the two views differ by the full
// angle.
cv::Mat renderParallaxPair(const cv::Mat& background, const cv::Mat& object, const cv::Rect& region,
                           double parallax, const DualFisheyeRig& rig, int samples) {
  const cv::Mat seen0 = renderDualFisheye(sceneWithObject(background, object, region, parallax / 2), rig, samples);
  const cv::Mat seen1 = renderDualFisheye(sceneWithObject(background, object, region, -parallax / 2), rig, samples);
  cv::Mat frame = seen0.clone();
  const int half = rig.frameWidth / 2;
  // Lens 1 writes the right half of the frame, so only that half is taken from the second render.
  seen1.colRange(half, rig.frameWidth).copyTo(frame.colRange(half, rig.frameWidth));
  return frame;
}

// Peak signal-to-noise ratio in decibels for 8-bit levels, averaged over the masked pixels and the
// three channels.
double maskedPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Mat da, db;
  a.convertTo(da, CV_64FC3);
  b.convertTo(db, CV_64FC3);
  cv::Mat diff = da - db;
  diff = diff.mul(diff);
  const cv::Scalar s = cv::mean(diff, mask);
  const double mse = (s[0] + s[1] + s[2]) / 3.0;
  // The floor keeps the division finite: identical images, or an empty mask, score about 168 dB.
  return 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

// Marks the rows within maxLatitude of the equator. With 181 rows a row is one degree, so a limit
// of 60 keeps rows 30 to 150.
cv::Mat latitudeMask(int width, int height, double maxLatitude) {
  cv::Mat m = cv::Mat::zeros(height, width, CV_8U);
  for (int r = 0; r < height; ++r) {
    const double latitude = 90.0 - r * 180.0 / (height - 1);
    if (std::fabs(latitude) <= maxLatitude) m.row(r).setTo(255);
  }
  return m;
}

// Marks the band around the great circle midway between lenses that look along +x and -x. A half
// width of 5 covers longitudes 85 to 95 and 265 to 275 on the equator.
cv::Mat seamBandMask(int width, int height, double halfWidth) {
  cv::Mat m = cv::Mat::zeros(height, width, CV_8U);
  for (int r = 0; r < height; ++r) {
    const double theta = r * kPi / (height - 1);
    for (int c = 0; c < width; ++c) {
      const double phi = 2 * kPi - c * 2 * kPi / width;
      const double x = std::cos(phi) * std::sin(theta);
      // The arcsine of x is the angular distance from the plane x = 0, so the band widens in
      // columns towards the poles and takes in the whole pole rows.
      if (std::fabs(std::asin(x)) * 180.0 / kPi <= halfWidth) m.at<uchar>(r, c) = 255;
    }
  }
  return m;
}

}  // namespace cvn::stitcher::testing
