/*
 * Checks the helpers that work on a frame's keypoint record: sorting keypoints into grid cells,
 * searching an area through those cells, lifting a keypoint to 3D with its depth, and converting
 * records to and from JSON. Inputs sit on or next to the limits, so the tests pin down which side
 * of a boundary counts as inside. Malformed input is expected to raise a specific exception type.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "map_fixture.h"
#include "vslam/camera/equirectangular.h"

namespace {

using namespace vslam;

TEST(KeypointGrid, BinsByCellAndDropsOutsideBounds) {
    // 72 x 72 cells of 10 x 5 pixels.
    const camera::equirectangular cam("e", camera::color_order_t::Gray, 720, 360, 30.0);
    // Keypoint 0 falls in column 719.5 / 10 = 71 and row 359.5 / 5 = 71, the last cell. Keypoint 1
    // has x equal to the image width, which is already outside, so it gets no cell. Keypoint 3
    // gives 15 / 10 = 1 and 7 / 5 = 1.
    const std::vector<cv::KeyPoint> keypts = {cv::KeyPoint(719.5f, 359.5f, 1), cv::KeyPoint(720.0f, 10.0f, 1),
                                              cv::KeyPoint(0.0f, 0.0f, 1), cv::KeyPoint(15.0f, 7.0f, 1)};
    data::cell_grid cells;
    data::assign_keypoints_to_cells(&cam, keypts, cells);
    ASSERT_EQ(cells.size(), 72u);
    EXPECT_EQ(cells[71][71], std::vector<unsigned int>{0});
    EXPECT_EQ(cells[0][0], std::vector<unsigned int>{2});
    EXPECT_EQ(cells[1][1], std::vector<unsigned int>{3});
    std::size_t total = 0;
    for (const auto& col : cells) {
        for (const auto& cell : col) {
            total += cell.size();
        }
    }
    // Three of four keypoints: the one outside was dropped, not clamped into a border cell.
    EXPECT_EQ(total, 3u);
}

TEST(KeypointGrid, AreaSearchMarginAndLevels) {
    test::map_fixture f;
    data::frame_keypoints k = f.keypoints({{14.9f, 10.0f}, {15.0f, 10.0f}, {10.0f, 12.0f}, {8.0f, 8.0f}});
    k.undist_keypts[2].octave = 3;
    k.undist_keypts[3].octave = 1;
    // The margin is strict: an offset of 4.9 is found, one of exactly 5.0 is not. A maximum level
    // of -1 means no upper limit, so the keypoint at octave 3 is included.
    const auto all = data::find_keypoints_in_area(&f.camera, k, 10.0f, 10.0f, 5.0f, 0, -1);
    EXPECT_EQ(std::set<unsigned int>(all.begin(), all.end()), (std::set<unsigned int>{0, 2, 3}));
    // Both level limits are inclusive bounds on the octave: 0 lies below the band, 3 above it, and
    // octave 1 remains.
    const auto band = data::find_keypoints_in_area(&f.camera, k, 10.0f, 10.0f, 5.0f, 1, 2);
    EXPECT_EQ(band, std::vector<unsigned int>{3});
    EXPECT_TRUE(data::find_keypoints_in_area(&f.camera, k, -100.0f, 10.0f, 5.0f, 0, -1).empty());
    EXPECT_TRUE(data::find_keypoints_in_area(&f.camera, k, 2000.0f, 10.0f, 5.0f, 0, -1).empty());
    // The window starts at x = -7 and must be cut to the grid, not rejected; the keypoint at (8,
    // 8) is within reach.
    EXPECT_FALSE(data::find_keypoints_in_area(&f.camera, k, 2.0f, 10.0f, 9.0f, 0, -1).empty());
}

TEST(KeypointGrid, UnprojectWithDepth) {
    test::map_fixture f;
    data::frame_keypoints k = f.keypoints({{320.0f, 240.0f}, {100.0f, 100.0f}});
    const Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
    const Eigen::Vector3d t = Eigen::Vector3d::Zero();
    // Without depths, or with a depth of 0 as for keypoint 1 below, the result is the zero vector
    // and no exception.
    EXPECT_EQ(data::unproject_with_depth(&f.camera, r, t, k, 0), Eigen::Vector3d::Zero());
    k.depths = {2.0f, 0.0f};
    EXPECT_EQ(data::unproject_with_depth(&f.camera, r, t, k, 0), Eigen::Vector3d(0, 0, 2));
    EXPECT_EQ(data::unproject_with_depth(&f.camera, r, t, k, 1), Eigen::Vector3d::Zero());
    EXPECT_THROW(data::unproject_with_depth(&f.camera, r, t, k, 2), std::out_of_range);
    const camera::equirectangular equi("e", camera::color_order_t::Gray, 100, 50, 30.0);
    // Index 0 is valid and has a depth, so the exception is due to the camera model.
    EXPECT_THROW(data::unproject_with_depth(&equi, r, t, k, 0), std::runtime_error);
}

TEST(RecordConversions, RoundTripsAndShortArrays) {
    cv::Mat desc = cv::Mat::zeros(1, 32, CV_8UC1);
    for (int i = 0; i < 32; ++i) {
        // The values run from 1 to 218 without repeating, so a swapped or lost byte shows up.
        desc.at<std::uint8_t>(0, i) = static_cast<std::uint8_t>(i * 7 + 1);
    }
    const auto json = data::descriptors_to_json(desc);
    EXPECT_EQ(json[0][0].get<std::uint32_t>(), 0x160F0801u);  // bytes 1, 8, 15, 22, little-endian
    EXPECT_EQ(cv::countNonZero(data::descriptors_from_json(json) != desc), 0);
    // Three words can't fill a 32-byte descriptor, which takes eight.
    EXPECT_THROW(data::descriptors_from_json(nlohmann::json::parse("[[1, 2, 3]]")), nlohmann::json::out_of_range);

    const cv::KeyPoint kp(12.5f, 7.25f, 9.0f, -1.0f, 0.5f, 3, 4);
    const auto back = data::keypoints_from_json(data::keypoints_to_json({kp}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].pt, kp.pt);
    EXPECT_EQ(back[0].octave, 3);
    // Size and class id are not carried through JSON: 9 and 4 come back as 0 and -1.
    EXPECT_EQ(back[0].size, 0.0f);
    EXPECT_EQ(back[0].class_id, -1);

    const Eigen::Matrix3d rot = Eigen::AngleAxisd(0.5, Eigen::Vector3d(1, 1, 0).normalized()).toRotationMatrix();
    EXPECT_TRUE(data::rotation_from_json(data::rotation_to_json(rot)).isApprox(rot, 1e-6));
    // An array of the wrong length gives invalid_argument, while a value that is no array gives
    // the JSON library's type_error.
    EXPECT_THROW(data::rotation_from_json(nlohmann::json::parse("[0.0, 0.0, 1.0]")), std::invalid_argument);
    EXPECT_THROW(data::translation_from_json(nlohmann::json::parse("[0.0, 1.0]")), std::invalid_argument);
    EXPECT_THROW(data::rotation_from_json(nlohmann::json::parse("{}")), nlohmann::json::type_error);
}

} // namespace
