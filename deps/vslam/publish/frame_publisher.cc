/*
 * Holds a snapshot of the latest tracked frame behind one mutex. update replaces the whole
 * snapshot in a single locked step, while each getter locks separately, so two getters called in
 * turn may return data from different frames.
 */
#include "vslam/publish/frame_publisher.h"

#include <spdlog/spdlog.h>

namespace vslam {
namespace publish {

// A black image 480 rows high stands in until the first update. img_width_ has to be declared
// before img_, whose size is built from it.
frame_publisher::frame_publisher(const std::shared_ptr<config>& cfg, data::map_database* map_db,
                                 unsigned int img_width)
    : cfg_(cfg),
      map_db_(map_db),
      img_width_(static_cast<int>(img_width)),
      img_(480, img_width_, CV_8UC3, cv::Scalar(0, 0, 0)) {
    spdlog::debug("CONSTRUCT: publish::frame_publisher");
}

frame_publisher::~frame_publisher() {
    spdlog::debug("DESTRUCT: publish::frame_publisher");
}

void frame_publisher::update(const std::vector<std::shared_ptr<data::landmark>>& curr_lms, bool mapping_is_enabled,
                             int tracking_state, const std::vector<cv::KeyPoint>& keypts, const cv::Mat& img,
                             double elapsed_ms) {
    std::lock_guard<std::mutex> lock(mtx_);
    img.copyTo(img_);
    if (&keypts != &keypts_) {
        keypts_ = keypts;
    }
    if (&curr_lms != &curr_lms_) {
        curr_lms_ = curr_lms;
    }
    mapping_is_enabled_ = mapping_is_enabled;
    tracking_state_ = tracking_state;
    elapsed_ms_ = elapsed_ms;
}

cv::Mat frame_publisher::get_image() {
    std::lock_guard<std::mutex> lock(mtx_);
    // Copying a cv::Mat shares its pixels, and update may write into the same buffer, so the
    // caller needs a clone.
    return img_.clone();
}

int frame_publisher::get_tracking_state() {
    std::lock_guard<std::mutex> lock(mtx_);
    return tracking_state_;
}

std::vector<cv::KeyPoint> frame_publisher::get_keypoints() {
    std::lock_guard<std::mutex> lock(mtx_);
    return keypts_;
}

std::vector<std::shared_ptr<data::landmark>> frame_publisher::get_landmarks() {
    std::lock_guard<std::mutex> lock(mtx_);
    // The vector is copied but the landmarks are shared, so their contents can change after the
    // lock is released.
    return curr_lms_;
}

double frame_publisher::get_tracking_time() {
    std::lock_guard<std::mutex> lock(mtx_);
    return elapsed_ms_;
}

std::optional<bool> frame_publisher::get_mapping_is_enabled() {
    std::lock_guard<std::mutex> lock(mtx_);
    return mapping_is_enabled_;
}

} // namespace publish
} // namespace vslam
