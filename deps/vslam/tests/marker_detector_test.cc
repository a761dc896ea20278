/*
 * Tests the pose step of the marker detector apart from the corner search. Corners are projected
 * from a known pose, planted through a subclass, and `detect` must give that pose back, while
 * malformed corners, an empty image or a zero error bound must give nothing. The aruco detector is
 * checked only in its unavailable state.
 */
#include <gtest/gtest.h>

#include "map_fixture.h"
#include "vslam/marker_detector/aruco.h"
#include "vslam/marker_model/aruco.h"

namespace {

using namespace vslam;

// Corners given by the test instead of searched in the image.
class planted_detector final : public marker_detector::base {
public:
    using marker_detector::base::base;

    // Ignores the image and overwrites both outputs, so `corners_` and `ids_` must be filled
    // before `detect` is called.
    void find_marker_corners(const cv::_InputArray&, std::vector<std::vector<cv::Point2f>>& corners,
                             std::vector<int>& ids) const override {
        corners = corners_;
        ids = ids_;
    }

    // Entry i belongs to `ids_[i]`, so the two vectors have to grow together.
    std::vector<std::vector<cv::Point2f>> corners_;
    std::vector<int> ids_;
};

// Moves each model corner into the camera frame and applies a pinhole projection without
// distortion. The constants 500, 320 and 240 have to agree with the fixture's camera, or the pose
// would not come back. For the translation used below, the marker's origin lands at 500 * 0.1 /
// 1.5 + 320 = 353.3 and 500 * -0.05 / 1.5 + 240 = 223.3.
std::vector<cv::Point2f> project_marker(const marker_model::base& model, const Eigen::Matrix3d& rot_cm,
                                        const Eigen::Vector3d& trans_cm) {
    std::vector<cv::Point2f> pts;
    for (const auto& corner : model.corners_pos_) {
        const Eigen::Vector3d p = rot_cm * corner + trans_cm;
        pts.emplace_back(static_cast<float>(500.0 * p(0) / p(2) + 320.0), static_cast<float>(500.0 * p(1) / p(2) + 240.0));
    }
    return pts;
}

TEST(MarkerDetector, PosesOfConsistentMarkersAreKept) {
    test::map_fixture m;
    const auto model = std::make_shared<marker_model::aruco>(0.2, 4, 50);
    planted_detector detector(&m.camera, model, 10, 0.1);
    const Eigen::Matrix3d rot_cm = Eigen::AngleAxisd(0.3, Eigen::Vector3d(0.2, 1.0, 0.1).normalized()).toRotationMatrix();
    const Eigen::Vector3d trans_cm(0.1, -0.05, 1.5);
    detector.corners_ = {project_marker(*model, rot_cm, trans_cm)};
    detector.ids_ = {7};
    // A quadruple of three corners is no marker.
    detector.corners_.push_back({cv::Point2f(1, 1), cv::Point2f(5, 1), cv::Point2f(5, 5)});
    detector.ids_.push_back(9);

    std::unordered_map<unsigned int, data::marker_detection_2d> detections;
    // The pixels are irrelevant because the corners are planted, but the image must not be empty,
    // since `detect` then returns nothing.
    const cv::Mat image(480, 640, CV_8UC1, cv::Scalar(0));
    detector.detect(image, detections);
    ASSERT_EQ(detections.count(7), 1u);
    EXPECT_EQ(detections.count(9), 0u);
    const auto& d = detections.at(7);
    EXPECT_EQ(d.id_, 7);
    // The corners were rounded to float, so the pose can only match within a tolerance.
    EXPECT_LT((d.rot_cm_ - rot_cm).norm(), 1e-4);
    EXPECT_LT((d.trans_cm_ - trans_cm).norm(), 1e-4);
    EXPECT_EQ(d.undist_corners_.size(), 4u);

    // An empty image gives nothing.
    detections.clear();
    detector.detect(cv::Mat(), detections);
    EXPECT_TRUE(detections.empty());

    // The error bound is strict: with a bound of 0 no pose is good enough.
    planted_detector strict(&m.camera, model, 10, 0.0);
    // These are the corners that passed with a bound of 0.1, so the bound alone explains the empty
    // result.
    strict.corners_ = detector.corners_;
    strict.ids_ = detector.ids_;
    strict.detect(image, detections);
    EXPECT_TRUE(detections.empty());
}

TEST(MarkerDetector, ArucoFindsNothingInThisBuild) {
    test::map_fixture m;
    const auto model = std::make_shared<marker_model::aruco>(0.2, 4, 50);
    const marker_detector::aruco detector(&m.camera, model, 10, 0.1);
    EXPECT_FALSE(marker_detector::aruco::is_available());
    // The dictionary and the search settings are never filled.
    EXPECT_EQ(detector.marker_dictionary(), nullptr);
    EXPECT_EQ(detector.parameters(), nullptr);
    std::unordered_map<unsigned int, data::marker_detection_2d> detections;
    detector.detect(cv::Mat(480, 640, CV_8UC1, cv::Scalar(128)), detections);
    EXPECT_TRUE(detections.empty());
}

} // namespace
