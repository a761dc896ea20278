/*
 * Pins down how the ORB settings are read from YAML, which per-level tables are derived from them,
 * and what is written to JSON. Level i has scale factor^i and sigma squared equal to that scale
 * squared, and the inverse tables hold the reciprocals.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "vslam/feature/orb_params.h"
#include "vslam/util/yaml.h"

namespace {

using vslam::feature::orb_params;

// With the section absent, each setting takes its default and the tables follow from those: level
// 2 has scale 1.2 * 1.2 = 1.44 and sigma squared 1.44 * 1.44 = 2.0736. Valid indices are 0 to 7,
// so `at(8)` throws.
TEST(OrbParams, EmptySectionGivesDefaults) {
    const orb_params params(vslam::util::section_or_empty(YAML::Load("{}"), "Feature"));
    EXPECT_EQ(params.name_, "default ORB feature extraction setting");
    EXPECT_FLOAT_EQ(params.scale_factor_, 1.2f);
    EXPECT_EQ(params.num_levels_, 8u);
    EXPECT_EQ(params.ini_fast_threshold_, 20u);
    EXPECT_EQ(params.min_fast_threshold_, 7u);
    ASSERT_EQ(params.level_scales_.size(), 8u);
    EXPECT_FLOAT_EQ(params.level_scales_.at(2), 1.44f);
    EXPECT_FLOAT_EQ(params.level_sigma2_.at(2), std::pow(1.2f, 4.0f));
    EXPECT_FLOAT_EQ(params.log_scale_, std::log(1.2f));
    EXPECT_THROW(params.level_scales_.at(8), std::out_of_range);
}

// A negative number, a word and a sequence all fail to convert to an unsigned count, and the
// default replaces them without an exception.
TEST(OrbParams, UnconvertibleValuesTakeTheirDefaults) {
    for (const char* doc : {"{num_levels: -1}", "{num_levels: eight}", "{num_levels: [8]}"}) {
        const orb_params params(YAML::Load(doc));
        EXPECT_EQ(params.num_levels_, 8u) << doc;
    }
    // A YAML null does convert to a string, so the name becomes "null" rather than the default.
    EXPECT_EQ(orb_params(YAML::Load("{name: ~}")).name_, "null");
}

// Powers of two are exact in float, which is why whole vectors can be compared with ==.
TEST(OrbParams, TablesForScaleTwo) {
    const orb_params params("two", 2.0f, 4, 20, 7);
    const std::vector<float> scales{1, 2, 4, 8};
    const std::vector<float> inv{1, 0.5f, 0.25f, 0.125f};
    const std::vector<float> sigma{1, 4, 16, 64};
    const std::vector<float> inv_sigma{1, 0.25f, 1.0f / 16, 1.0f / 64};
    EXPECT_EQ(params.level_scales_, scales);
    EXPECT_EQ(params.inv_level_scales_, inv);
    EXPECT_EQ(params.level_sigma2_, sigma);
    EXPECT_EQ(params.inv_level_sigma2_, inv_sigma);
}

// Zero levels must give empty tables, and a single level holds just the unscaled entry 1.
TEST(OrbParams, DegenerateLevelCounts) {
    const orb_params none("n", 1.2f, 0, 20, 7);
    EXPECT_TRUE(none.level_scales_.empty() && none.inv_level_sigma2_.empty());
    const orb_params one("o", 1.2f, 1, 20, 7);
    EXPECT_EQ(one.level_sigma2_, std::vector<float>{1.0f});
}

// Widening 1.2f to double gives about 1.20000005, and that value is stored rather than the decimal
// 1.2.
TEST(OrbParams, JsonKeepsTheFloatScale) {
    const auto json = orb_params("default", 1.2f, 8, 20, 7).to_json();
    EXPECT_EQ(json.at("scale_factor").get<double>(), static_cast<double>(1.2f));
    EXPECT_NE(json.at("scale_factor").get<double>(), 1.2);
    EXPECT_EQ(json.at("num_levels").get<unsigned int>(), 8u);
    EXPECT_EQ(json.size(), 5u);
}

} // namespace
