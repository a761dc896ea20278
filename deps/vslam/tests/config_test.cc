#include <gtest/gtest.h>

#include <sstream>

#include "vslam/config.h"
#include "vslam/marker_model/aruco.h"
#include "vslam/util/yaml.h"

namespace {

using vslam::util::read_mask_rectangles;

YAML::Node preprocessing(const std::string& mask_value) {
    return YAML::Load("mask_rectangles: " + mask_value);
}

std::string runtime_error_of(const std::string& mask_value) {
    try {
        read_mask_rectangles(preprocessing(mask_value));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(MaskRectangles, ValidListsAndNonListsReadAsGiven) {
    EXPECT_EQ(read_mask_rectangles(preprocessing("[[0.0, 1.0, 0.9, 1.0]]")).size(), 1u);
    EXPECT_TRUE(read_mask_rectangles(preprocessing("3")).empty());
    EXPECT_TRUE(read_mask_rectangles(YAML::Load("{}")).empty());
    EXPECT_TRUE(read_mask_rectangles(preprocessing("~")).empty());
    // No clamping: values beyond 0..1 pass unchanged.
    const auto rects = read_mask_rectangles(preprocessing("[[-0.5, 2.0, 0.0, 1.0], [0.1, 0.2, 0.3, 0.4]]"));
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0][0], -0.5f);
    EXPECT_FLOAT_EQ(rects[1][3], 0.4f);
}

TEST(MaskRectangles, MalformedRectanglesAreRefusedInListOrder) {
    struct row {
        const char* value;
        const char* message;
    };
    const row rows[] = {
        {"[[0.0, 1.0, 0.9]]", "mask rectangle must contain four parameters"},
        {"[[0.0, 1.0, 0.9, 1.0, 0.5]]", "mask rectangle must contain four parameters"},
        {"[[]]", "mask rectangle must contain four parameters"},
        {"[[0.5, 0.5, 0.0, 1.0]]", "x_max must be greater than x_min"},
        {"[[0.0, 1.0, 0.5, 0.2]]", "y_max must be greater than y_min"},
        {"[[.nan, 1.0, 0.0, 1.0]]", "x_max must be greater than x_min"},
        {"[[0.0, 1.0, 0.0, .nan]]", "y_max must be greater than y_min"},
        {"[[0.0, 1.0, 0.9], [0.6, 0.5, 0.0, 1.0]]", "mask rectangle must contain four parameters"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(runtime_error_of(r.value), r.message) << r.value;
    }
}

TEST(MaskRectangles, NotNestedListIsAConversionError) {
    EXPECT_THROW(read_mask_rectangles(preprocessing("[0.0, 1.0, 0.5, 0.6]")), YAML::Exception);
}

TEST(Config, MarkerModel) {
    {
        const vslam::config cfg(YAML::Load("System: {}\n"), "a.yaml");
        EXPECT_EQ(cfg.marker_model_, nullptr);
    }
    {
        const vslam::config cfg(
            YAML::Load("MarkerModel: {type: aruco, width: 0.2, marker_size: 4.9, max_markers: 50.7}"), "a.yaml");
        const auto* model = dynamic_cast<const vslam::marker_model::aruco*>(cfg.marker_model_.get());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->marker_size_, 4);
        EXPECT_EQ(model->max_markers_, 50);
        EXPECT_DOUBLE_EQ(model->width_, 0.2);
        EXPECT_DOUBLE_EQ(model->corners_pos_[0](0), -0.1);
    }
    try {
        vslam::config cfg(YAML::Load("MarkerModel: {type: apriltag}"), "a.yaml");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid marker model type :apriltag");
    }
    // With several keys missing the first one read is the one reported.
    try {
        vslam::config cfg(YAML::Load("MarkerModel: {type: aruco}"), "a.yaml");
        FAIL();
    } catch (const YAML::InvalidNode& e) {
        EXPECT_NE(std::string(e.what()).find("max_markers"), std::string::npos) << e.what();
    }
}

TEST(Config, StreamsTheDocumentAsYaml) {
    const vslam::config cfg(YAML::Load("System: {map_format: sqlite3}"), "a.yaml");
    std::ostringstream os;
    os << cfg;
    EXPECT_EQ(YAML::Load(os.str())["System"]["map_format"].as<std::string>(), "sqlite3");
}

TEST(Config, LoadsFromFileAndReportsMissingFile) {
    EXPECT_THROW(vslam::config("/nonexistent/dir/config.yaml"), YAML::BadFile);
}

TEST(ValueRule, DefaultsAndNulls) {
    const YAML::Node node = YAML::Load("{a: ~, b: [1, 2], c: 99999999999, d: 5, s: ~}");
    EXPECT_EQ(vslam::util::read_or<unsigned int>(node, "a", 8), 8u);
    EXPECT_EQ(vslam::util::read_or<unsigned int>(node, "b", 8), 8u);
    EXPECT_EQ(vslam::util::read_or<unsigned int>(node, "c", 8), 8u);
    EXPECT_EQ(vslam::util::read_or<unsigned int>(node, "d", 8), 5u);
    EXPECT_EQ(vslam::util::read_or<unsigned int>(node, "missing", 8), 8u);
    EXPECT_EQ(vslam::util::read_or<std::string>(node, "s", "x"), "null");
    EXPECT_EQ(vslam::util::read_or<std::string>(YAML::Node(), "s", "x"), "x");
    // A present section with a null value counts as defined; reading from it gives defaults.
    const YAML::Node root = YAML::Load("System: ~");
    EXPECT_TRUE(vslam::util::section_or_empty(root, "System").IsNull());
    EXPECT_EQ(vslam::util::read_or<unsigned int>(vslam::util::section_or_empty(root, "System"), "n", 15), 15u);
    EXPECT_FALSE(vslam::util::section_or_empty(root, "Feature").IsDefined() &&
                 vslam::util::section_or_empty(root, "Feature").size() != 0);
}

} // namespace
