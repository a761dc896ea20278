#include "file_exporter/export_lens_axes.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "RenderModel/render_model_type.h"
#include "TemplateBlender/stitch_rotation.h"
#include "Util/offset_util.h"
#include "render/render_model/render_model_helper.h"

namespace repair {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The template's point of a direction.
PanoPoint PointOf(const cv::Vec3d& d) {
  double across = 1.0 - std::atan2(d[1], d[0]) / (2 * kPi);
  across -= std::floor(across);
  return {across, std::acos(std::max(-1.0, std::min(1.0, d[2] / cv::norm(d)))) / kPi};
}

}  // namespace

std::vector<PanoPoint> ExportLensAxes(const std::shared_ptr<BaseMetaData>& refer, std::size_t lensFiles) {
  if (!refer || lensFiles != 2) return {};
  const olmrender::RenderModelType type = RenderModelHelper::BuildRenderModelOption(refer, true);
  if (type.GetImageLayout() != 2 || type.GetType() != olmrender::RenderModelType::PLANE_STITCHING) return {};
  return LensAxesOfOffset(type.GetOffset());
}

std::vector<PanoPoint> LensAxesOfOffset(const std::string& offset) {
  if (olmrender::OffsetUtil::GetLensCount(offset) != 2) return {};
  // The template turns its directions by the stitch rotation before it lays
  // the seam across x, so a lens's axis is that rotation's inverse of +-x.
  cv::Mat stitch;
  cvn::stitcher::calcStitchRotation(offset, stitch);
  cv::Matx33d turn = cv::Matx33d::eye();
  if (stitch.rows == 3 && stitch.cols == 3 && stitch.type() == CV_32F) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) turn(r, c) = stitch.at<float>(r, c);
  }
  const cv::Matx33d back = turn.t();
  return {PointOf(back * cv::Vec3d(1, 0, 0)), PointOf(back * cv::Vec3d(-1, 0, 0))};
}

}  // namespace repair
