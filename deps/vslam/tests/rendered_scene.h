#pragma once

#include <random>

#include <opencv2/imgproc.hpp>

namespace vslam {
namespace test {

// Random filled shapes and lines on a noisy background, lightly blurred.
inline cv::Mat rendered_scene(unsigned int seed, int width, int height) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> x(0, width - 1), y(0, height - 1), v(0, 255), r(5, 60);
    cv::Mat image(height, width, CV_8UC1);
    cv::RNG noise(seed);  // own generator: the image does not depend on earlier calls
    noise.fill(image, cv::RNG::UNIFORM, 60, 120);
    const int num_shapes = width * height / 3000;
    for (int i = 0; i < num_shapes; ++i) {
        switch (i % 3) {
            case 0:
                cv::circle(image, {x(rng), y(rng)}, r(rng), cv::Scalar(v(rng)), cv::FILLED);
                break;
            case 1:
                cv::rectangle(image, cv::Rect(x(rng), y(rng), r(rng), r(rng)), cv::Scalar(v(rng)), cv::FILLED);
                break;
            default:
                cv::line(image, {x(rng), y(rng)}, {x(rng), y(rng)}, cv::Scalar(v(rng)), 3);
        }
    }
    cv::GaussianBlur(image, image, cv::Size(3, 3), 0.8);
    return image;
}

} // namespace test
} // namespace vslam
