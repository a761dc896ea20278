/*
 * Turns one motion record from the middle of a video into a quarter turn of the picture. The
 * radian function calls the degree function, which checks the asset, its offset and its gyro
 * buffer in turn, passes the record to cvn::ResolveImuPlaneAngle and sorts the resulting angle
 * into a quarter. Each failed check ends in 0, so a caller cannot tell a failure from an unrotated
 * video except by the log.
 */
#include "Source/asset_util.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Source/video_asset.h"
#include "Stabilization/gyro_raw_data.h"
#include "Util/lens_geometry.h"
#include "Util/offset_util.h"
#include "llog/llog.h"
#include "llog/performance_tracking.h"

namespace olmrender {
namespace AssetUtil {
namespace {

constexpr const char* kContext = "olmrender::AssetUtil::ResolveDartCameraSlowMotionVideoPlaneRotationDegree: ";
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

int PlaneRotationDegreeFromAngle(double angle) {
  if (!std::isfinite(angle)) {
    LLOG(ERROR) << kContext << "invalid radians:" << angle;
    return 0;
  }
  // trunc rounds toward zero, so x keeps the sign of the angle and stays within one turn: 7.0
  // becomes about 0.717, and -1.5708 stays as it is until the next step makes it 4.712, which is
  // 270 degrees.
  double x = angle - kTwoPi * std::trunc(angle / kTwoPi);
  // A negative angle is the same turn the other way round.
  if (x < 0) x += kTwoPi;
  // Stays -1 when x falls in none of the open intervals below, as on a bound between two quarters.
  int degree = -1;
  // The quarter around zero wraps, so its upper part lies just below a full turn: 6.0 gives 0
  // degrees.
  if ((x > -0.7853981633974483 && x < 0.7853981633974483) ||
      (x > 5.497787143782138 && x < 7.0685834705770345)) {
    degree = 0;
  } else if (x > 0.7853981633974483 && x < 2.356194490192345) {
    degree = 90;
  } else if (x > 2.356194490192345 && x < 3.9269908169872414) {
    degree = 180;
  } else if (x > 3.9269908169872414 && x < 5.497787143782138) {
    degree = 270;
  }
  if (degree < 0) {
    LLOG(ERROR) << kContext << "invalid radians:" << x;
    return 0;
  }
  LLOG(INFO) << kContext << "Plane Video, rotation angle:" << x;
  return degree;
}

int ResolveDartCameraSlowMotionVideoPlaneRotationDegree(Asset* asset) {
  cvn::PerformanceTrackingObj timer("ResolveDartCameraSlowMotionVideoPlaneRotationDegree");
  // dynamic_cast of a null pointer gives null, so a null asset also leaves here, without a log
  // line.
  if (!dynamic_cast<VideoAsset*>(asset)) return 0;
  const std::string offset = asset->GetOffset();
  if (!OffsetUtil::IsValidOffset(offset)) {
    LLOG(ERROR) << kContext << "Invalid Offset:" << offset;
    return 0;
  }
  // This shared pointer must live to the end of the function, because fixed and buffer below point
  // into what it owns.
  const std::shared_ptr<GyroRawData> gyro = asset->CopyGyroRawData(true);
  auto* fixed = dynamic_cast<FixGyroData*>(gyro.get());
  if (!fixed) {
    LLOG(ERROR) << kContext << "GyroRawData is not FixGyroData type!";
    return 0;
  }
  const auto& buffers = fixed->GetBuffers();
  if (buffers.empty() || !buffers.front()) {
    LLOG(ERROR) << kContext << "RawGyroDataBuffer is nullptr!";
    return 0;
  }
  RawDataBufferBase& buffer = *buffers.front();
  const uint64_t n = buffer.Count();
  if (n == 0) {
    LLOG(ERROR) << kContext << "RawGyroDataBuffer size is 0!";
    return 0;
  }
  // Only the 56-byte records carry the values as doubles.
  uint8_t item[56];
  // The size is compared first, so that ReadItem runs only when a record fits item exactly. For n
  // = 5 the index is 2 and for n = 1 it is 0, always below n.
  if (buffer.ElementSize() != sizeof item || !buffer.ReadItem(item, n / 2)) {
    LLOG(ERROR) << kContext << "RawGyroDataBuffer read index:" << n / 2 << " error!";
    return 0;
  }
  cvn::ImuRecord record;
  double values[6];
  // Six doubles fill bytes 8 to 55, acceleration before gyro; memcpy reads them without needing
  // item to be aligned for double.
  std::memcpy(values, item + 8, sizeof values);
  for (int i = 0; i < 3; ++i) {
    record.acc[i] = values[i];
    record.gyro[i] = values[3 + i];
  }
  // The factor is the float 0.001f widened, not the double 0.001: a time of 1000000 gives about
  // 1000.0000475.
  record.time = static_cast<double>(SignedTime(item)) * static_cast<double>(0.001f);
  const double angle = cvn::ResolveImuPlaneAngle({record}, offset, 7, 0.8);
  return PlaneRotationDegreeFromAngle(angle);
}

float ResolveDartCameraSlowMotionVideoPlaneRotationRadian(Asset* asset) {
  const int degree = ResolveDartCameraSlowMotionVideoPlaneRotationDegree(asset);
  switch (degree) {
    case 0: return 0.0f;
    case 90: return 1.5707964f;
    case 180: return 3.1415927f;
    case 270: return 4.712389f;
    default:
      LLOG(ERROR) << "olmrender::AssetUtil::ResolveDartCameraSlowMotionVideoPlaneRotationRadian: ERROR! degree:"
                  << degree;
      return 0.0f;
  }
}

}  // namespace AssetUtil
}  // namespace olmrender
