// Offset texts adapted to a changed image or another calibration form: each
// operation parses, changes the lens records and formats them again.
#pragma once

#include <Eigen/Geometry>

#include <cstdint>
#include <string>
#include <vector>

namespace cvn {

// Every lens image scaled to the scaled size, then cut (or padded) about its
// centre to the cropped size and moved by the shift.
struct LensCropRequest {
  int32_t scaledWidth = 0, scaledHeight = 0;
  int32_t croppedWidth = 0, croppedHeight = 0;
  double shiftX = 0, shiftY = 0;
};

// out is empty when the text gives no lens, and when a lens cannot be
// scaled and cut: a size (the lens's own or a requested one) not above 0, or
// a result that is not a finite number.
void ScaleCropLensOffset(const std::string& offset, std::string& out, const LensCropRequest& request);
// Lens i is shifted by shiftX[i], shiftY[i].
void ScaleCropLensOffsetPerLens(const std::string& offset, std::string& out, int32_t scaledWidth,
                                int32_t scaledHeight, int32_t croppedWidth, int32_t croppedHeight,
                                const std::vector<double>& shiftX, const std::vector<double>& shiftY);

// One omnidirectional lens fitted to a blend of the polynomial lenses of V1
// (from 40° on) and V2 (near the axis), in the form of V3: 0 merged; 1 when V2
// or V3 is empty (out = V1 formatted); 2 when V1 is not one lens with a
// non-square image, or V2 or V3 gives no lens (out = V3); −1 when V1 is
// empty (out untouched).
int MergeLensOffsetV1V2V3(const std::string& v1, const std::string& v2, const std::string& v3, std::string& out);
// The same blend fitted as a polynomial lens in the form of V2.
int MergeLensOffsetV1V2(const std::string& v1, const std::string& v2, std::string& out);

// A one-lens offset turned by 0, 90, 180 or −90 degrees about the optical
// axis: the format result; 1 (out untouched) for other than one lens; 2 (out
// = offset) for another angle. The flag marks the lens as version 5.
int RotateLensOffset(const std::string& offset, std::string& out, int angle, bool markRotated);

// The 4056 × 3040 sensor of lens type 35 re-expressed for its 5312 × 3542
// mode: 0; 1 (out = offset) for other than one lens; 2 for another single
// lens (out = offset) or a text that does not parse (out untouched).
int ConvertLensOffsetSensorMode(const std::string& offset, std::string& out);

// The one-lens offset of lens k: 0, or −1 when k is not a lens of the text.
int ExtractLensOffset(const std::string& offset, std::string& out, int k, bool turnFirstOfTwo);

// The given lenses in the given order; indices beyond the text are skipped.
void SelectLensOffsetLenses(const std::string& offset, std::string& out, const std::vector<int>& indices);

// The first lens gets the rotation q, the others keep theirs relative to it.
void RotateLensOffsetRotations(const std::string& offset, std::string& out, const Eigen::Quaterniond& q);

// A two-lens offset for the camera turned half about z: the lenses
// exchanged, each image turned half about its centre (cx ← W − cx,
// cy ← H − cy) and each rotation R ← Z·R·Z, Z the exact half turn about z.
// 0, or −1 (out = offset) for other than two lenses.
int FlipDualLensOffset(const std::string& offset, std::string& out);

struct SensorModeLayout {
  int32_t width = 0, height = 0;
  std::vector<double> a, b;
};
SensorModeLayout GetSensorModeLayout(int mode);

}  // namespace cvn
