#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace vslam {
class config;
namespace data {
class landmark;
class map_database;
} // namespace data

namespace publish {

// Keeps the last tracked image with its keypoints, landmarks and tracking figures where a
// viewer could fetch them.
class frame_publisher {
public:
    frame_publisher(const std::shared_ptr<config>& cfg, data::map_database* map_db, unsigned int img_width);
    virtual ~frame_publisher();

    void update(const std::vector<std::shared_ptr<data::landmark>>& curr_lms, bool mapping_is_enabled,
                int tracking_state, const std::vector<cv::KeyPoint>& keypts, const cv::Mat& img,
                double elapsed_ms);

    // Copies of the stored state, taken under the mutex.
    cv::Mat get_image();
    int get_tracking_state();
    std::vector<cv::KeyPoint> get_keypoints();
    std::vector<std::shared_ptr<data::landmark>> get_landmarks();
    double get_tracking_time();
    // Unset until the first update.
    std::optional<bool> get_mapping_is_enabled();

private:
    const std::shared_ptr<config> cfg_;
    data::map_database* const map_db_;
    const int img_width_;
    std::mutex mtx_;
    cv::Mat img_;
    int tracking_state_ = 0;
    std::vector<cv::KeyPoint> keypts_;
    double elapsed_ms_ = 0.0;
    std::optional<bool> mapping_is_enabled_;
    std::vector<std::shared_ptr<data::landmark>> curr_lms_;
};

} // namespace publish
} // namespace vslam
