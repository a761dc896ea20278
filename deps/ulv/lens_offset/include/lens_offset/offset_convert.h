// Conversions of lens offset texts. Each takes the input text and writes
// the output (which may be the same string); one that does not apply, or
// cannot handle its input, leaves a copy of the input in the output. A
// written output is always a valid offset.
#pragma once

#include <string>
#include <vector>

#include "lens_offset/lens_records.h"

namespace cvn {

class OffsetConvert {
 public:
  // Lens model conversion by conversion code 0..47.
  static void ConvertByLensType(const std::string& in, std::string& out, int code);

  // Crop adaptation.
  static void ConvertCrop(const std::string& in, std::string& out, int srcWidth, int srcHeight,
                          int cropWidth, int cropHeight, int outWidth, int outHeight, float offsetX,
                          float offsetY);
  static void ConvertCropPerLens(const std::string& in, std::string& out, int srcWidth,
                                 int srcHeight, int cropWidth, int cropHeight, int outWidth,
                                 int outHeight, std::vector<float> offsetsX,
                                 std::vector<float> offsetsY);
  static void ConvertByCropMode(const std::string& in, std::string& out, unsigned mode);

  // Selfie and rig rotations.
  static void SelfieConvertSingle(const std::string& in, std::string& out, float angle,
                                  int markLensVersion, int updateRotations);
  static void SelfieConvertDual(const std::string& in, std::string& out, float angle,
                                int exchangeLenses);
  static void AnchorToRigLayout(const std::string& in, std::string& out, int mode);
  static void BalanceToRigLayout(const std::string& in, std::string& out);

  // Lens extraction, merging and the selfie swap; 0 done, -1 not done.
  static int ExtractLens(const std::string& in, std::string& out, int index);
  static int MergeLenses(const std::string& inA, const std::string& inB, std::string& out);
  static void SelfieConvertSwap(const std::string& in, std::string& out);

  // Format versions; 0 converted (or already in that version), -1 not.
  static int ConvertToOmni(const std::string& in, std::string& out, float xi);
  static int ConvertToV2(const std::string& in, std::string& out);
  static int ConvertToLegacy(const std::string& in, std::string& out);

  // Single-lens fits to a lens type's default curve. A lens type without a
  // field of view gives no samples: zero coefficients and a result of 0.
  static void FitOmniDistortion(int lensType, float xi, std::vector<float>& out);
  static double FitOmniLinear(int lensType, float xi, std::vector<float>& out);
  static double FitDefaultScale(int lensType, double xi, double f, std::vector<float> k);
  static double FitOmniFocal(int lensType, double xi, double c, std::vector<float> k);

  // Panorama-tool lens model and script for a two-lens offset.
  // Lens parameters (w, h, v, a, b, c, d, e) and orientations (yaw, pitch,
  // roll) are appended, lens 0 first; 0 on success, -1 otherwise.
  static int FitPTGuiLenses(const std::string& offset, double yaw, double pitch, double roll,
                            std::vector<std::vector<double>>& lensParams,
                            std::vector<std::vector<double>>& lensRotations);
  // 0 when the script was written and closed, -1 otherwise.
  static int WritePTGuiScript(const std::string& offset, double yaw, double pitch, double roll,
                              const std::string& path);

  // Rig layout presets.
  static void DefaultRigRotations(std::vector<float>& rotX, std::vector<float>& rotY,
                                  std::vector<float>& rotZ, unsigned code);
  static void MakeLensRotationPresets(std::vector<LensRotation>& rotations, int code);
  static void MakeRingLensRotations(std::vector<LensRotation>& rotations, int code);
  static void MakeLensParams(std::vector<LensParam>& params, const std::vector<float>& centerX,
                             const std::vector<float>& centerY, const std::vector<float>& radius,
                             const std::vector<int>& width, const std::vector<int>& height,
                             const std::vector<int>& lensType);
  static void MakeSeparateLensParams(std::vector<LensParam>& params,
                                     const std::vector<float>& centerX,
                                     const std::vector<float>& centerY,
                                     const std::vector<float>& radius,
                                     const std::vector<int>& width, const std::vector<int>& height,
                                     const std::vector<int>& lensType);
  static void MakeSeamViews(std::vector<RigPairView>& views, int code);
  static void MakeSeamViewGrid(std::vector<RigPairView>& views, int code, int variant);

  // Cost functors of the fits, one residual per sample.
  struct EquiToOmniCostFun1 {
    double theta;
    double radius;
    template <typename T>
    bool operator()(const T* p, T* residual) const;
  };
  struct EquiToOmniCostFun2 {
    double theta;
    double radius;
    template <typename T>
    bool operator()(const T* xi, const T* f, const T* k, T* residual) const;
  };
  struct Omini2EquidCostFunc {
    double radius;
    double theta;
    template <typename T>
    bool operator()(const T* p, T* residual) const;
  };
  struct PTGuiCostFun {
    double halfSize;
    double theta;
    double normRadius;
    double focal;
    template <typename T>
    bool operator()(const T* p, T* residual) const;
  };
};

}  // namespace cvn
