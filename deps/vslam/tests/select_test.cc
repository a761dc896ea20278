/*
 * Pins down how the two selection helpers treat order, repeats, empty input and indices or flags
 * that do not fit the source.
 */
#include <gtest/gtest.h>

#include <memory>

#include "vslam/util/select.h"

namespace {

using namespace vslam::util;

TEST(SelectByIndices, OrderDuplicatesAndRange) {
    const std::vector<std::shared_ptr<int>> source{std::make_shared<int>(10), std::make_shared<int>(20),
                                                   std::make_shared<int>(30)};
    const auto picked = select_by_indices(source, {2, 0, 2});
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_EQ(*picked[0], 30);
    EXPECT_EQ(picked[2], source[2]);
    const auto none = select_by_indices(source, {});
    EXPECT_TRUE(none.empty());
    // Room for the whole source is reserved even when nothing is picked.
    EXPECT_GE(none.capacity(), source.size());
    EXPECT_THROW(select_by_indices(source, {0, 3}), std::out_of_range);
}

TEST(SelectByFlags, KeepsFlaggedValues) {
    // The surplus fourth flag is ignored, whereas too few flags throw below.
    EXPECT_EQ(select_by_flags({1, 2, 3}, {true, false, true, true}), (std::vector<unsigned int>{1, 3}));
    EXPECT_TRUE(select_by_flags({1, 2}, {false, false}).empty());
    EXPECT_THROW(select_by_flags({1, 2, 3}, {true}), std::out_of_range);
}

} // namespace
