// The registry against a plain model of live entries.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "Resource/ResourceRegistry.h"

using namespace Kestrel;

TEST(KestrelResourceRegistry, SharedShaderOutlivesItsLabel) {
  ResourceRegistry reg;
  reg.Setup(16);
  const Id sharedShader(0, GfxResourceType::Shader, 0), plainShader(1, GfxResourceType::Shader, 1),
      texture(0, GfxResourceType::Texture, 2);
  reg.Add(Locator("shared"), sharedShader, 5);
  reg.Add(Locator::NonShared(), plainShader, 5);
  reg.Add(Locator("tex"), texture, 5);
  // The registry walks from the last entry to the first: the texture at index 2 goes, then the
  // plain shader at 1, while the shared shader at 0 stays although it carries label 5 too.
  Array<Id> removed = reg.Remove(5);
  ASSERT_EQ(removed.Size(), 2);
  EXPECT_EQ(removed[0], texture);  // last entry first
  EXPECT_EQ(removed[1], plainShader);
  EXPECT_EQ(reg.Lookup(Locator("shared")), sharedShader);
  // All overrides the exemption, so the shared shader goes as well.
  removed = reg.Remove(ResourceLabel::All);
  EXPECT_EQ(removed.Size(), 1);
  EXPECT_FALSE(reg.Lookup(Locator("shared")).IsValid());
}

TEST(KestrelResourceRegistry, NonSharedLocatorsNeverMatch) {
  ResourceRegistry reg;
  reg.Setup(4);
  reg.Add(Locator::NonShared(StringAtom("x")), Id(0, 0, 0), 1);
  // Two non-shared locators built from the same name still don't find each other, and the shared
  // locator of that name finds nothing either.
  EXPECT_FALSE(reg.Lookup(Locator::NonShared(StringAtom("x"))).IsValid());
  EXPECT_FALSE(reg.Lookup(Locator("x")).IsValid());
}

// Random adds and label removals against a map of live Ids, labels and locators.
TEST(KestrelResourceRegistry, MatchesModel) {
  // A fixed seed makes a failing sequence repeatable.
  std::mt19937 rng(5);
  ResourceRegistry reg;
  reg.Setup(8);
  struct Live {
    uint32_t label;
    int name;  // -1: not shared
  };
  std::map<uint64_t, Live> model;
  uint32_t stamp = 0;
  for (int step = 0; step < 3000; ++step) {
    if (rng() % 4) {
      // Slot numbers repeat after 100 adds, but the growing stamp keeps each Id unique, as Add
      // requires.
      const Id id(static_cast<uint16_t>(stamp % 100), GfxResourceType::Texture, stamp);
      ++stamp;
      const uint32_t label = rng() % 6;
      // About one entry in three is non-shared. The others are named after the stamp, so no shared
      // locator occurs twice.
      int name = static_cast<int>(rng() % 3) == 0 ? -1 : static_cast<int>(stamp);
      const Locator loc = name < 0 ? Locator::NonShared() : Locator(("n" + std::to_string(name)).c_str());
      reg.Add(loc, id, label);
      model[id.Value()] = Live{label, name};
    } else {
      const uint32_t label = rng() % 6;
      // Every entry is a texture, so the rule for shared shaders never applies and the model can
      // erase by label alone.
      Array<Id> removed = reg.Remove(label);
      size_t expected = 0;
      for (auto it = model.begin(); it != model.end();) {
        if (it->second.label == label) {
          it = model.erase(it);
          ++expected;
        } else {
          ++it;
        }
      }
      ASSERT_EQ(static_cast<size_t>(removed.Size()), expected);
    }
    // Comparing sizes after each step stops the run close to the operation that went wrong.
    ASSERT_EQ(reg.NumEntries(), static_cast<int>(model.size()));
  }
  for (const auto& kv : model) {
    // Takes the packed key apart again: slot in bits 0 to 15, type in 16 to 31, stamp from 32 up.
    Id id;
    id.SlotIndex = static_cast<uint16_t>(kv.first & 0xFFFF);
    id.Type = static_cast<uint16_t>((kv.first >> 16) & 0xFFFF);
    id.UniqueStamp = static_cast<uint32_t>(kv.first >> 32);
    ASSERT_TRUE(reg.Contains(id));
    EXPECT_EQ(static_cast<uint32_t>(reg.LookupLabel(id)), kv.second.label);
    // Finding the right Id here shows that the indices were repointed correctly through all the
    // earlier removals.
    if (kv.second.name >= 0) EXPECT_EQ(reg.Lookup(Locator(("n" + std::to_string(kv.second.name)).c_str())), id);
  }
}
