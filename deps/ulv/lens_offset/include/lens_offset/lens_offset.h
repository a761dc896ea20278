// The lens calibration offset: one line of underscore-separated decimal
// fields, and the record it is parsed into and formatted from.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace cvn {

class LensOffset {
 public:
  LensOffset() = default;

  // The largest calibration image width or height an offset may give.
  static constexpr int kMaxImageSide = 65536;
  // 0 for a well-formed offset, -1 otherwise. Besides the layout, every
  // field must read as a finite float, the fields read as integers (count,
  // sizes, type and closing words) within the 32-bit range and without an
  // exponent atoi would drop, image sizes must lie in 1..kMaxImageSide, and
  // each lens's image-circle radius (its two focal lengths in version 3) be
  // at least 0.001, which the written text keeps above 0.
  static int Validate(const std::string& text);
  // An invalid text leaves the record untouched.
  void Parse(const std::string& text);
  void ParseFields(const std::string& text);
  // 1 with `text` and out rebuilt; 0, nothing touched, when the fields do not
  // make a valid offset (vectors of other lengths, no lenses, values that
  // do not print as offset fields).
  int Format(std::string& out);
  int FormatSelectedLenses(std::string& out, const std::vector<bool>& mask);
  std::vector<LensOffset> SplitByLens() const;

  // Built-in defaults: the text of a lens type and format version ("" when
  // none), and whether a text is that default (1), is not (0), is invalid
  // (-1) or has no default (-2).
  static std::string DefaultOffset(int lensType, unsigned formatVersion);
  static int IsDefaultOffset(const std::string& text);

  void SetOffsetVersion(unsigned v);
  int GetOffsetVersion() const { return static_cast<int>(offsetVersion); }
  void SetLensCount(int n) { lensCount = n; }
  int GetLensCount(int& n) const;
  void SetLensVersion(int v) { lensVersion = static_cast<uint32_t>(v); }
  int GetLensVersion(int& v) const;
  void SetLensTypes(const std::vector<int>& types) { lensTypes = types; }
  int GetLensTypes(std::vector<int>& out) const;
  // Per-lens getters return 0, outputs untouched, for an index outside the
  // lenses the vectors hold.
  int GetLensType(int& type, int index) const;
  void SetImageSizes(const std::vector<int>& w, const std::vector<int>& h);
  int GetImageSizes(std::vector<int>& w, std::vector<int>& h) const;
  int GetImageSize(int& w, int& h, int index) const;
  void SetFisheyeCircles(const std::vector<float>& cx, const std::vector<float>& cy,
                         const std::vector<float>& r);
  bool GetFisheyeCircles(std::vector<float>& cx, std::vector<float>& cy,
                         std::vector<float>& r) const;
  bool GetFisheyeCircle(float& cx, float& cy, float& r, int index) const;
  void SetOmniIntrinsics(const std::vector<float>& cx, const std::vector<float>& cy,
                         const std::vector<float>& fx, const std::vector<float>& fy,
                         const std::vector<float>& xi);
  bool GetOmniIntrinsics(std::vector<float>& cx, std::vector<float>& cy, std::vector<float>& fx,
                         std::vector<float>& fy, std::vector<float>& xi) const;
  bool GetOmniIntrinsic(float& cx, float& cy, float& fx, float& fy, float& xi, int index) const;
  void SetRotations(const std::vector<float>& x, const std::vector<float>& y,
                    const std::vector<float>& z);
  int GetRotations(std::vector<float>& x, std::vector<float>& y, std::vector<float>& z) const;
  int GetRotation(float& x, float& y, float& z, int index) const;
  void SetTranslations(const std::vector<cv::Vec3f>& t) { translations = t; }
  int GetTranslations(std::vector<cv::Vec3f>& out) const;
  int GetTranslation(cv::Vec3f& out, int index) const;
  void SetDistortions(const std::vector<std::vector<float>>& d) { distortions = d; }
  void SetScaleByImageSize(const std::vector<int>& newWidths, const std::vector<int>& newHeights);

  // Intrinsics and distortion.
  void GetDistortions(std::vector<std::vector<float>>& out) const;
  void GetDistortion(std::vector<float>& out, int index) const;
  void GetDistortionPolys(std::vector<std::vector<double>>& out) const;
  void GetDistortionPoly(std::vector<double>& out, int index) const;
  void GetFittedDistortions(std::vector<std::vector<float>>& out) const;
  void GetFittedDistortion(std::vector<float>& out, int index) const;
  static void FitEvenPolynomial(const std::vector<float>& k, std::vector<float>& out, float fov);
  void GetFocals(std::vector<float>& out) const;
  float GetFocal(float& out, int index) const;
  void GetFocalXYs(std::vector<float>& fx, std::vector<float>& fy) const;
  void GetFocalXY(float& fx, float& fy, int index) const;
  void GetCameraMatrices(std::vector<cv::Mat>& out) const;
  void GetCameraMatrix(cv::Mat& out, int index) const;
  // Every lens's parameters to the standard output, or to out.
  void PrintCameraParameters() const;
  void PrintCameraParameters(std::ostream& out) const;

  // Rotations and masks.
  void GetRelativeRotation(cv::Mat& out, int index) const;
  void GetRelativeRotations(std::vector<cv::Mat>& out) const;
  void RotateAll(float angleX, float angleY, float angleZ);
  // The masks cover the first lens's frame; an empty matrix when it has no
  // pixels or more than kMaxMaskPixels (a frame no camera records).
  static constexpr int64_t kMaxMaskPixels = int64_t{1} << 28;
  void MakeCoverageMask(cv::Mat& out) const;
  void MakeLensMask(cv::Mat& out, int index) const;

  std::string text;
  int32_t lensCount = 0;
  uint32_t lensVersion = 0;
  std::vector<float> scales;
  std::vector<int32_t> lensTypes;
  std::vector<int32_t> widths;
  std::vector<int32_t> heights;
  std::vector<float> centerXs;
  std::vector<float> centerYs;
  std::vector<float> radii;
  std::vector<float> rotX;
  std::vector<float> rotY;
  std::vector<float> rotZ;
  std::vector<cv::Vec3f> translations;
  std::vector<std::vector<float>> distortions;
  std::vector<std::vector<double>> distortionPolys;
  std::vector<float> xis;
  std::vector<float> focalXs;
  std::vector<float> focalYs;
  uint32_t offsetVersion = 0;

 private:
  bool HasLens(int index) const { return index >= 0 && index < lensCount; }
  float Scale(int index) const;
  cv::Matx33f LensRotation(int index) const;
};

// The even-polynomial refit with a step of 0.5 degrees.
void FitEvenPolynomialCoarse(const std::vector<float>& k, std::vector<float>& out, float fov);

// Focal length in pixels that maps the lens type's half field of view onto
// the radius; 0 for a lens type whose default curve gives no focal length.
float FocalFromRadius(int lensType, float radius);

}  // namespace cvn
