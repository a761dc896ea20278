/*
 * Gives the fast ratio path a default that touches nothing and returns -2.
 */
#include "image_fusion/image_fusion_base.h"

namespace ulv {

aError ImageFusionBase::GetRatioMapFast(cv::InputArray, cv::InputArray, cv::OutputArray,
                                        cv::OutputArray, const cv::Mat&) {
  return aError(-2, std::string());
}

}  // namespace ulv
