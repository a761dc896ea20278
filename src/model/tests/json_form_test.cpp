/*
 * Pins the JSON form of units, file records and metadata: which properties are written and how
 * they are read back. Units are restored through their setters, metadata has an empty form, and
 * the bare interface refuses both directions. The round trip passes through text, so the encoding
 * of numbers and characters is covered too.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "model/base_repair_unit.h"
#include "model/single_file_video_repair_unit.h"
#include "util/testing/test_env.h"

namespace repair {
namespace {

TEST(JsonFormTest, UnitWritesItsPropertiesButNotMetadataOrObjectName) {
  SingleFileVideoRepairUnit unit(std::make_shared<RepairFileInfo>());
  unit.setObjectName("named");
  const QJsonObject json = unit.SerializeToJson();
  EXPECT_FALSE(json.contains("objectName"));
  EXPECT_FALSE(json.contains("repairFinishstableMeta"));
  EXPECT_TRUE(json.contains("repairInfo"));
  // The unit holds a record, yet the key carries null. isNull is false for an absent key, so this
  // differs from leaving the key out.
  EXPECT_TRUE(json.value("repairInfo").isNull());
  // Counts every key written, so a property added to the unit's JSON form, or taken from it,
  // changes this number.
  EXPECT_EQ(json.size(), 23);
  EXPECT_FALSE(json.value("resultExported").toBool());
  EXPECT_TRUE(json.value("savedFiles").toArray().isEmpty());
  EXPECT_EQ(json.value("saveFailureReason").toString(), "");
  EXPECT_EQ(json.value("repairFailureReason").toString(), "");
  EXPECT_EQ(json.value("stabLeftOutReason").toInt(), 0);
  EXPECT_EQ(json.value("repairProgress").toInt(), 0);
  EXPECT_TRUE(json.value("enableStab").toBool());
  EXPECT_FALSE(unit.ToJsonString().contains('\n'));
}

TEST(JsonFormTest, FileRecordLeavesOutItsMetadata) {
  RepairFileInfo info;
  const QJsonObject json = info.SerializeToJson();
  EXPECT_FALSE(json.contains("repairMeta"));
  EXPECT_FALSE(json.contains("repairReferMeta"));
  EXPECT_FALSE(json.contains("repairFinishMeta"));
  EXPECT_EQ(json.value("thumbnailId").toString(), info.GetThumbnailId());
}

// The second pass finds 42 already set, so the setter emits nothing and the spy stays at 1. An
// unknown key is skipped without failing the call, and objectName is not taken over.
TEST(JsonFormTest, DeserializeGoesThroughTheSetters) {
  BaseRepairUnit unit;
  QSignalSpy spy(&unit, &BaseRepairUnit::repairProgressChanged);
  QJsonObject json{{"repairProgress", 42}, {"objectName", "x"}, {"notAProperty", 1}};
  EXPECT_TRUE(unit.DeserializeFromJson(json));
  EXPECT_TRUE(unit.DeserializeFromJson(json));
  EXPECT_EQ(unit.GetRepairProgress(), 42);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(unit.objectName().isEmpty());
}

TEST(JsonFormTest, RoundTripKeepsEveryValue) {
  BaseRepairUnit source;
  source.SetStatus(BaseRepairUnit::Status::RepairFailed);
  source.SetSaveStatus(BaseRepairUnit::SaveStatus::SaveSuccess);
  source.SetRepairError(RepairError::VSlamSuspended);
  source.SetSaveError(SaveError::Cancel);
  source.SetPredictRenderType(BaseRepairUnit::RenderType::Pano);
  source.SetEnableStab(false);
  source.SetOutputFile("/out/é.mp4");
  // Above 4294967295, so a 32-bit step on the way would lose it; a JSON number read as a double
  // still holds this integer exactly.
  source.SetOutputFileSize(5000000000ULL);
  source.SetOutputFileDuration(12.5);

  const QJsonObject json = QJsonDocument::fromJson(source.ToJsonString().toUtf8()).object();
  BaseRepairUnit copy;
  EXPECT_TRUE(copy.DeserializeFromJson(json));
  EXPECT_EQ(copy.GetStatus(), BaseRepairUnit::Status::RepairFailed);
  EXPECT_EQ(copy.GetSaveStatus(), BaseRepairUnit::SaveStatus::SaveSuccess);
  EXPECT_EQ(copy.GetRepairError(), RepairError::VSlamSuspended);
  EXPECT_EQ(copy.GetSaveError(), SaveError::Cancel);
  EXPECT_EQ(copy.GetPredictRenderType(), BaseRepairUnit::RenderType::Pano);
  EXPECT_FALSE(copy.GetEnableStab());
  EXPECT_EQ(copy.GetOutputFile(), "/out/é.mp4");
  EXPECT_EQ(copy.GetOutputFileSize(), 5000000000ULL);
  EXPECT_DOUBLE_EQ(copy.GetOutputFileDuration(), 12.5);
}

TEST(JsonFormTest, MetadataHasAnEmptyForm) {
  ImageMetaData meta("/x.jpg");
  EXPECT_TRUE(meta.SerializeToJson().isEmpty());
  // Answers true although nothing is taken over: the width of 3 is ignored.
  EXPECT_TRUE(meta.DeserializeFromJson(QJsonObject{{"width", 3}}));
  EXPECT_EQ(meta.GetWidth(), 0);
}

TEST(JsonFormTest, InterfaceDefaultsRefuse) {
  struct Plain : JsonSerializableData {} plain;
  testing::LogCapture log;
  EXPECT_TRUE(plain.SerializeToJson().isEmpty());
  EXPECT_FALSE(plain.DeserializeFromJson({}));
  // Two calls were made, and each has to log the message.
  EXPECT_EQ(log.Count("you should overwrite this func before use"), 2u);
}

}  // namespace
}  // namespace repair
