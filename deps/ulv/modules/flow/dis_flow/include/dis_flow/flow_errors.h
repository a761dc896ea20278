// The OpenCV errors the flow engines raise: the assertion error (-215) whose
// text is the failed condition, and the bad-size error (-201).
#pragma once

#include <opencv2/core.hpp>

#define ULV_FLOW_ASSERT(cond, function)                                                   \
  do {                                                                                    \
    if (!(cond)) cv::error(cv::Error::StsAssert, #cond, function, __FILE__, __LINE__);    \
  } while (0)

#define ULV_FLOW_BAD_SIZE(text, function) \
  cv::error(cv::Error::StsBadSize, text, function, __FILE__, __LINE__)
