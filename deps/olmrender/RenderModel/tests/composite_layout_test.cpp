/*
 * Checks, mostly through tables of cases, how a layout becomes a pixel rectangle in its parent and
 * which texture list a sub-model picks for a frame. Each layout is resolved twice, with y counted
 * from the top and from the bottom, and the two results may differ only in y. The sub-models are
 * built with a null render model, so nothing is drawn and only their own fields matter. Integer
 * layout values are pixels and float values are fractions of the parent, so the literals' types
 * are part of each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderModel/composite_layout.h"
#include "RenderModel/composite_render_model.h"

namespace olmrender {
namespace {

// Takes the layout by value and hands it back, so an anchored layout can be written inside a table
// row.
SubModelLayout Anchored(SubModelLayout layout, int32_t anchor) {
  layout.anchor = anchor;
  return layout;
}

TEST(SubModelLayout, ResolvesWithinTheParent) {
  struct Case {
    const char* name;
    SubModelLayout layout;
    glm::vec4 parent;
    float scale;
    glm::vec4 topDown;
    float bottomUpY;
  };
  // Pixels are multiplied by the scale; fractions are taken of the parent's size. Bottom-up y is
  // parent height - y - height: the scaled row gives 1080 - 40 - 100 = 940. The centred row gives
  // x = 0.5 * 1920 - 960 / 2 = 480. A width of 0.0001 * 1920 = 0.19 is raised to one pixel, but an
  // absolute zero is kept.
  const Case cases[] = {
      {"default fills the parent", {}, {0, 0, 1920, 1080}, 1, {0, 0, 1920, 1080}, 0},
      {"parent position never shifts", {}, {100, 100, 200, 200}, 1, {0, 0, 200, 200}, 0},
      {"relative centred", Anchored({0.5f, 0.5f, 0.5f, 0.5f}, kCenter), {0, 0, 1920, 1080}, 1, {480, 270, 960, 540},
       270},
      {"absolute scaled", {10, 20, 100, 50}, {0, 0, 1920, 1080}, 2, {20, 40, 200, 100}, 940},
      {"tiny relative width is one pixel", {0, 0, 0.0001f, 1.0f}, {0, 0, 1920, 1080}, 1, {0, 0, 1, 1080}, 0},
      {"absolute zero width stays zero", {0, 0, 0, 50}, {0, 0, 1920, 1080}, 1, {0, 0, 0, 50}, 1030},
      {"absolute place, relative size", {300, 0, 0.5f, 0.25f}, {0, 0, 1000, 400}, 1, {300, 0, 500, 100}, 300},
      {"unknown anchor at the origin", Anchored({10, 20, 100, 50}, 5), {0, 0, 1920, 1080}, 1, {0, 0, 100, 50}, 1030},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.layout.Resolve(c.parent, c.scale), c.topDown) << c.name;
    glm::vec4 bottomUp = c.topDown;
    bottomUp[1] = c.bottomUpY;
    EXPECT_EQ(c.layout.ResolveBottomUp(c.parent, c.scale), bottomUp) << c.name;
  }
}

TEST(SubModelLayout, ValuesKeepTheirKind) {
  EXPECT_FALSE(LayoutValue().IsRelative());
  EXPECT_FALSE(LayoutValue(3).IsRelative());
  // The argument's type picks the kind: 1 is one pixel, 1.0f the whole parent.
  EXPECT_TRUE(LayoutValue(0.5f).IsRelative());
  LayoutValue odd(7);
  odd.kind = 9;  // any kind but absolute reads its value as a fraction
  EXPECT_TRUE(odd.IsRelative());
}

TEST(PickTextureIndices, ChoosesTheListByStreamMarks) {
  using Lists = std::vector<std::vector<size_t>>;
  const Lists four = {{0}, {1}, {2}, {3}};
  const Lists two = {{0}, {1}};
  struct Case {
    const char* name;
    Lists lists;
    std::vector<bool> flags;
    std::vector<int> marks;
    int sample;
    std::vector<size_t> expected;
  };
  // With the built-in flag first, sample 1 picks list 3 when both streams are marked, 2 for the
  // second alone, 1 for the first alone and 0 for none. An index past the lists falls back to list
  // 0, as do three flags or any other sample number. No flags or no lists give an empty result.
  const Case cases[] = {
      {"no flags", four, {}, {1, 1}, 1, {}},
      {"no lists", {}, {true, true}, {1, 1}, 1, {}},
      {"three flags, sample 0", four, {true, true, true}, {1, 1}, 0, {0}},
      {"three flags, sample 1", four, {true, true, true}, {1, 1}, 1, {0}},
      {"sample 0, built-in and marked", four, {true, false}, {1, 0}, 0, {1}},
      {"sample 0, not built-in", four, {false, false}, {1, 0}, 0, {0}},
      {"sample 1, both marked, built-in", four, {true, false}, {1, 1}, 1, {3}},
      {"sample 1, second marked, built-in", four, {true, false}, {0, 1}, 1, {2}},
      {"sample 1, past the lists", two, {true, false}, {1, 1}, 1, {0}},
      {"sample 1, second marked, not built-in", four, {false, true}, {0, 1}, 1, {1}},
      {"sample 1, one mark only", four, {true, false}, {1}, 1, {1}},
      {"sample 1, nothing marked", four, {true, false}, {0, 0}, 1, {0}},
      {"other sample", four, {true, true}, {1, 1}, 2, {0}},
  };
  for (const Case& c : cases) {
    CompositeRenderModel::SubModel sub(nullptr, SubModelLayout(), "sub", c.lists);
    EXPECT_EQ(sub.PickTextureIndices(c.flags, c.marks, c.sample), c.expected) << c.name;
  }
}

TEST(CompositeSubModel, ConstructorsFillEveryField) {
  const CompositeRenderModel::SubModel empty;
  EXPECT_EQ(empty.renderModel, nullptr);
  EXPECT_TRUE(empty.name.empty());
  EXPECT_TRUE(empty.textureIndices.empty());
  EXPECT_EQ(empty.wrapMode, 0);
  EXPECT_EQ(empty.layout.Resolve({0, 0, 64, 32}, 1), glm::vec4(0, 0, 64, 32));
  // Integer arguments make an absolute layout, which resolves to the same four numbers at scale 1.
  const CompositeRenderModel::SubModel named(nullptr, SubModelLayout(1, 2, 3, 4), "left", {{0, 1}});
  EXPECT_EQ(named.name, "left");
  EXPECT_EQ(named.textureIndices, (std::vector<std::vector<size_t>>{{0, 1}}));
  EXPECT_EQ(named.layout.Resolve({0, 0, 64, 32}, 1), glm::vec4(1, 2, 3, 4));
  EXPECT_EQ(named.wrapMode, 0);
}

}  // namespace
}  // namespace olmrender
