#include "dis_flow_call.h"

#include <opencv2/video/tracking.hpp>

#include "llog/llog.h"

namespace ulv::frame_flow {

void DisFlow(const cv::Mat& a, const cv::Mat& b, int preset, cv::Mat& flow) {
  try {
    cv::DISOpticalFlow::create(preset)->calc(a, b, flow);
  } catch (const cv::Exception& error) {
    LLOG(VERBOSE) << " ulv: interp frame without flow: " << error.err;
    flow.release();
  }
}

}  // namespace ulv::frame_flow
