// The camera-model vocabulary of the render library: one handle per model.
#pragma once

#include <string>

namespace olmrender {

// Designates one row of the camera-model table; the empty handle is an
// unknown model. Handles compare by row.
class CameraName {
 public:
  constexpr CameraName() = default;
  constexpr explicit CameraName(int row) : row_(row) {}

  bool empty() const { return row_ == 0; }
  explicit operator bool() const { return row_ != 0; }
  // The display name; "" for the empty handle.
  const std::string& text() const;

  bool operator==(const CameraName& other) const { return row_ == other.row_; }
  bool operator!=(const CameraName& other) const { return row_ != other.row_; }

 private:
  int row_ = 0;
};

inline constexpr CameraName kCameraNameQuartz{1};
inline constexpr CameraName kCameraNamePebble{2};
inline constexpr CameraName kCameraNameWisp{3};
inline constexpr CameraName kCameraNameSolo{4};
inline constexpr CameraName kCameraNameFeather{5};
inline constexpr CameraName kCameraNamePebbleS{6};
inline constexpr CameraName kCameraNameSolo2{7};
inline constexpr CameraName kCameraNameMorph{8};
inline constexpr CameraName kCameraNameDart{9};
inline constexpr CameraName kCameraNameSoloR{10};
inline constexpr CameraName kCameraNameSoloX2{11};
inline constexpr CameraName kCameraNameSoloH{12};
inline constexpr CameraName kCameraNameDart2{13};
inline constexpr CameraName kCameraNameSoloRS{14};
inline constexpr CameraName kCameraNameHalo{15};
inline constexpr CameraName kCameraNameApex3{16};
inline constexpr CameraName kCameraNameDart3{17};
inline constexpr CameraName kCameraNameEmber{18};
// Named by the repair model's rules; no lens type gives it.
inline constexpr CameraName kCameraNamePC{19};

// Exact match of a display name, else any name containing "wisp" in any
// case, else the empty handle.
CameraName FindCameraName(const std::string& name);

namespace UtilFunc {
// The display name of a lens-type number; "" (logged) when unknown.
std::string ResolveCameraNameByCameraLensType(int lensType);
bool IsSoloRSpecialLensType(int lensType);
}  // namespace UtilFunc

}  // namespace olmrender
