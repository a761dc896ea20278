/*
 * Checks how settings are read from YAML: mask rectangles, the marker model, the whole config
 * document and single values with defaults. Two outcomes are kept apart throughout: a value that
 * is absent or cannot be read may fall back to a default, while one that can be read but makes no
 * sense is refused with a message. The tests compare many of those messages word for word, so a
 * change of wording in the library shows up here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "vslam/config.h"
#include "vslam/feature/orb_params.h"
#include "vslam/marker_model/aruco.h"
#include "vslam/module/f2f_tracker.h"
#include "vslam/module/initializer.h"
#include "vslam/util/yaml.h"

namespace {

using vslam::util::read_mask_rectangles;

// The value is pasted in as YAML text, so a test can pass a list, a scalar or ~ for null.
YAML::Node preprocessing(const std::string& mask_value) {
    return YAML::Load("mask_rectangles: " + mask_value);
}

// Gives an empty string when the list is accepted. Conversion errors from yaml-cpp derive from
// std::runtime_error too and would come back as their own text.
std::string runtime_error_of(const std::string& mask_value) {
    try {
        read_mask_rectangles(preprocessing(mask_value));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// A scalar, a missing key and a null each read as no rectangles at all, without an error.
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

// A rectangle is given as x_min, x_max, y_min, y_max. The count is checked before the values, and
// equal limits are refused, so a rectangle always has a width and a height.
TEST(MaskRectangles, MalformedRectanglesAreRefusedInListOrder) {
    struct row {
        const char* value;
        const char* message;
    };
    // A limit that is not a number fails the same check as a wrong order. In the last row both
    // rectangles are bad, and the message belongs to the first: three values are reported before
    // 0.6 > 0.5 is looked at.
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
    // The outer list is present but its entries are plain numbers, which yaml-cpp cannot convert
    // to a list of floats. That surfaces as a YAML exception, not as one of the messages above.
    EXPECT_THROW(read_mask_rectangles(preprocessing("[0.0, 1.0, 0.5, 0.6]")), YAML::Exception);
}

// Without a MarkerModel section the config holds a null model, so users of marker_model_ have to
// check for it.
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
        // Fractions are cut off, not rounded: 4.9 gives 4 and 50.7 gives 50.
        EXPECT_EQ(model->marker_size_, 4);
        EXPECT_EQ(model->max_markers_, 50);
        EXPECT_DOUBLE_EQ(model->width_, 0.2);
        // The corners are centred on the marker, so the first one has x = -width / 2 = -0.1.
        EXPECT_DOUBLE_EQ(model->corners_pos_[0](0), -0.1);
    }
    try {
        vslam::config cfg(YAML::Load("MarkerModel: {type: apriltag}"), "a.yaml");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The type is checked before the other keys are read: this document has no width either,
        // yet the type is what gets reported. The space before the colon is part of the expected
        // text.
        EXPECT_STREQ(e.what(), "Invalid marker model type :apriltag");
    }
    // Counts whose truncation is no positive int have no conversion.
    for (const char* doc : {"MarkerModel: {type: aruco, width: 0.2, marker_size: 4, max_markers: 4.2e10}",
                            "MarkerModel: {type: aruco, width: 0.2, marker_size: .nan, max_markers: 50}",
                            "MarkerModel: {type: aruco, width: 0.2, marker_size: 0.5, max_markers: 50}"}) {
        try {
            vslam::config cfg(YAML::Load(doc), "a.yaml");
            // ADD_FAILURE records the failure and lets the loop go on, whereas FAIL would leave
            // the test at the first bad document.
            ADD_FAILURE() << doc;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("must be from 1 to 2147483647"), std::string::npos) << doc;
        }
    }
    // With several keys missing the first one read is the one reported.
    try {
        vslam::config cfg(YAML::Load("MarkerModel: {type: aruco}"), "a.yaml");
        FAIL();
    } catch (const YAML::InvalidNode& e) {
        EXPECT_NE(std::string(e.what()).find("max_markers"), std::string::npos) << e.what();
    }
}

// The output is parsed again instead of compared as text, so its layout is free to change.
TEST(Config, StreamsTheDocumentAsYaml) {
    const vslam::config cfg(YAML::Load("System: {map_format: sqlite3}"), "a.yaml");
    std::ostringstream os;
    os << cfg;
    EXPECT_EQ(YAML::Load(os.str())["System"]["map_format"].as<std::string>(), "sqlite3");
}

TEST(Config, LoadsFromFileAndReportsMissingFile) {
    EXPECT_THROW(vslam::config("/nonexistent/dir/config.yaml"), YAML::BadFile);
}

// For a number, null, a list and an overflowing value all give the default: 99999999999 does not
// fit in 32 bits, so "c" reads as 8. For a string, null is not treated as missing but comes back
// as the text "null".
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
    // A section that is not there may come back undefined or empty; either way it holds no
    // entries.
    EXPECT_FALSE(vslam::util::section_or_empty(root, "Feature").IsDefined() &&
                 vslam::util::section_or_empty(root, "Feature").size() != 0);
}

// Settings that would size tables beyond any pyramid, hold up every frame or make every frame
// fail are refused while the system is built, with the setting named.
TEST(ValueRule, SettingsThatMakeNoSenseAreRefused) {
    // Runs one construction and returns the error text, with an empty string meaning that the
    // settings were accepted.
    const auto refusal = [](const std::function<void()>& build) -> std::string {
        try {
            build();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    // Each helper wraps a constructor call in a function, so nothing is built until the loop at
    // the end runs it inside the try block.
    const auto feature = [](const char* yaml) { return [yaml] { vslam::feature::orb_params(YAML::Load(yaml)); }; };
    const auto initializer = [](const char* yaml) {
        return [yaml] { vslam::module::initializer(nullptr, nullptr, YAML::Load(yaml)); };
    };
    const auto f2f = [](const char* yaml) { return [yaml] { vslam::module::f2f_tracker(YAML::Load(yaml)); }; };
    // The range rows fit a limit on the squared scale of the last level. For 64 levels of 2 it is
    // (2^63)^2 = 2^126, which a float holds; for 2.1 it is about 4e40, which it does not.
    // 4000000000 fits in 32 unsigned bits, so it reaches the range checks instead of turning into
    // a default. Zero iterations are refused by the initializer but accepted by f2f_tracker.
    const struct {
        const char* what;
        std::function<void()> build;
        std::string refusal;
    } cases[] = {
        {"defaults", feature("{}"), ""},
        {"a growing pyramid", feature("{scale_factor: 0.5, num_levels: 24}"),
         "scale_factor must be a finite number greater than 1, not 0.500000"},
        {"levels of one size", feature("{scale_factor: 1}"),
         "scale_factor must be a finite number greater than 1, not 1.000000"},
        {"scale 0", feature("{scale_factor: 0}"), "scale_factor must be a finite number greater than 1, not 0.000000"},
        {"scale not a number", feature("{scale_factor: .nan}"), "scale_factor must be a number"},
        {"infinite scale", feature("{scale_factor: .inf}"),
         "scale_factor must be a finite number greater than 1, not inf"},
        {"scales past the float range", feature("{scale_factor: 100000}"),
         "scale_factor 100000.000000 over 8 levels gives scales beyond the float range"},
        {"64 levels of 2", feature("{scale_factor: 2, num_levels: 64}"), ""},
        {"64 levels of 2.1", feature("{scale_factor: 2.1, num_levels: 64}"),
         "scale_factor 2.100000 over 64 levels gives scales beyond the float range"},
        {"no level", feature("{num_levels: 0}"), "num_levels must be from 1 to 64, not 0"},
        {"100000 levels", feature("{num_levels: 100000}"), "num_levels must be from 1 to 64, not 100000"},
        {"4e9 levels", feature("{num_levels: 4000000000}"), "num_levels must be from 1 to 64, not 4000000000"},
        {"initialiser without hypotheses", initializer("{num_ransac_iterations: 0}"),
         "num_ransac_iterations must be from 1 to 100000, not 0"},
        {"initialiser of 4e9 hypotheses", initializer("{num_ransac_iterations: 4000000000}"),
         "num_ransac_iterations must be from 1 to 100000, not 4000000000"},
        {"initialiser parallax not a number", initializer("{parallax_deg_threshold: .nan}"),
         "parallax_deg_threshold must be a number"},
        {"frame-to-frame tracker without hypotheses", f2f("{num_ransac_iterations: 0}"), ""},
        {"frame-to-frame tracker of 4e9 hypotheses", f2f("{num_ransac_iterations: 4000000000}"),
         "num_ransac_iterations must be from 0 to 100000, not 4000000000"},
        {"frame-to-frame angle not a number", f2f("{angle_threshold: .nan}"), "angle_threshold must be a number"},
    };
    for (const auto& c : cases) {
        // c.what names the failing row, as several rows share the same message.
        EXPECT_EQ(refusal(c.build), c.refusal) << c.what;
    }
}

} // namespace
