/*
 * Reduces a colour image to one grey channel in place, and leaves it untouched when it is declared
 * grey or has neither 3 nor 4 channels.
 */
#include "vslam/util/image_converter.h"

#include <opencv2/imgproc.hpp>

namespace vslam {
namespace util {

void convert_to_grayscale(cv::Mat& img, camera::color_order_t in_color_order) {
    const int channels = img.channels();
    if (in_color_order == camera::color_order_t::Gray || (channels != 3 && channels != 4)) {
        return;
    }
    // Gray has already returned, so an order other than RGB is handled as BGR.
    const bool rgb = in_color_order == camera::color_order_t::RGB;
    if (channels == 3) {
        cv::cvtColor(img, img, rgb ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY);
    } else {
        cv::cvtColor(img, img, rgb ? cv::COLOR_RGBA2GRAY : cv::COLOR_BGRA2GRAY);
    }
}

} // namespace util
} // namespace vslam
