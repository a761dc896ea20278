/*
 * Translates recording metadata and display settings into the exact words that the field-of-view
 * tables use in their keys. The two Build functions fill a map of named parts, sharing PutCommon
 * for those common to both tables, and the two name lists fix the order in which the parts are
 * joined. Spelling matters throughout, because a part that differs from the table's text makes the
 * lookup fall back to a shorter key. The remaining functions convert between type numbers and
 * names, sizes and ratios, and angles and aspects.
 */
#include "fov_table/fov_table.h"

#include <cmath>

#include "llog/llog.h"
#include "model/meta_data_helper.h"
#include "util/corva_ratio.h"
#include "util/qt_log.h"

namespace repair {

namespace {

struct FovKey {
  const char* key;
  int type;
};

// Searched in both directions, so names and numbers must each stay unique; the first match would
// hide a later one.
constexpr FovKey kFovKeys[] = {
    {"Wide", 1},           {"Linear", 2},        {"Narrow", 4},
    {"SuperPlus", 5},      {"LinearHorizon", 7}, {"Fpv", 8},
    {"Super", 9},          {"LinearHorizonWider", 12}, {"MaxView", 13},
    {"Wide_perspective", 100}, {"Super_perspective", 101},
};

// The prefix is removed together with its trailing space, so this must happen before the spaces
// go. "SOLO R" then ends as "SoloR", the spelling BuildTable1Keys compares with.
QString CameraKey(const BaseMetaData& meta) {
  const olmrender::CameraName camera = meta.GetCameraModel();
  QString name = camera ? QString::fromStdString(camera.text()) : QString("Unknown");
  name.remove("Corvana ");
  name.remove(' ');
  name.replace("SOLO", "Solo");
  name.replace("Dart", "DART");
  return name;
}

// An empty result for other lenses ends the joined key just before the lens, leaving the parts
// after it unused.
QString LensKey(const std::shared_ptr<BaseMetaData>& meta) {
  if (MetaDataHelper::IsSensor283Lens(meta)) return "283";
  if (MetaDataHelper::IsSensor577Lens(meta)) return "577";
  if (MetaDataHelper::IsSensor586Lens(meta)) return "586";
  if (MetaDataHelper::IsSensorOV13870Lens(meta)) return "OV13870";
  return QString();
}

QString ModeKey(const std::shared_ptr<BaseMetaData>& meta) {
  if (MetaDataHelper::IsWideAngle(meta)) return "WideAngle";
  if (MetaDataHelper::IsSingleFishEye(meta)) return "FishEye";
  return "Sphere";
}

// Rounding up brings fractional rates to the nominal one: 29.97 becomes "30fps" and 59.94 "60fps".
QString FrameRateKey(const BaseMetaData& meta) {
  return QString::number(std::ceil(meta.GetFrameRate()), 'g', 6) + "fps";
}

QString RatioText(QString key) {
  key.replace('_', ':');
  if (key == "XPAN" || key == "xpan") key = "27:10";
  return key;
}

void PutCommon(FovKeyMap& keys, const std::shared_ptr<BaseMetaData>& meta, bool stab_on) {
  keys["CameraType"] = CameraKey(*meta);
  keys["LensType"] = LensKey(meta);
  keys["VideoOrPhoto"] = "Video";
  keys["Mode"] = ModeKey(meta);
  keys["GlideLock"] = stab_on ? "glideLockOn" : "glideLockOff";
}

}  // namespace

// The order is part of the table's format: parts are dropped from the end when no entry matches,
// so CameraType is given up last and FovType first.
const QStringList& FovTable::Table1KeyNames() {
  static const QStringList names{"CameraType", "LensType", "VideoOrPhoto", "Mode", "OriginalScale", "DisplayScale",
                                 "Horizontal", "GlideLock", "FPS", "FileType", "FovType"};
  return names;
}

const QStringList& FovTable::Table2KeyNames() {
  static const QStringList names{"Angle", "CameraType", "LensType", "VideoOrPhoto", "Mode",
                                 "ScreenRatio", "FrameRate", "GlideLock", "FileType"};
  return names;
}

int FovTable::GetFovTypeFromKey(const QString& key) {
  for (const FovKey& row : kFovKeys) {
    if (key == QLatin1String(row.key)) return row.type;
  }
  LLOG(ERROR) << "not known key : " << key;
  // The same number as "Linear" in kFovKeys, so an unknown name still yields a usable type.
  return 2;
}

QString FovTable::GetKeyFromFovType(int fov_type) {
  for (const FovKey& row : kFovKeys) {
    if (row.type == fov_type) return QString::fromLatin1(row.key);
  }
  LLOG(ERROR) << "unsupported type " << fov_type;
  return QString();
}

// The tolerance of 0.01 absorbs sizes rounded to whole pixels: 2704 x 1520 is 1.7789 against
// 1.7778 and counts as "16_9". A shape matching nothing keeps its own numbers, so 1000 x 700 gives
// "1000_700".
std::string FovTable::RatioKeyFromSize(int width, int height) {
  const double x = static_cast<double>(width) / height;
  const struct {
    double ratio;
    const char* text;
  } near[] = {{4.0 / 3.0, "4_3"}, {0.75, "3_4"}, {16.0 / 9.0, "16_9"}, {9.0 / 16.0, "9_16"}, {1.5, "3_2"}};
  for (const auto& row : near) {
    if (std::abs(x - row.ratio) < 0.01) return row.text;
  }
  if (width == 2 * height) return "2_1";
  if (width == height) return "1_1";
  if (std::abs(x - 2.35) < 0.01) return "235_100";
  if (std::abs(x - 4.0) < 0.01) return "4_1";
  if (std::abs(x - 2.7) < 0.01) return "xpan";
  return std::to_string(width) + "_" + std::to_string(height);
}

Angle FovTable::ConvertFovToAspect(const Angle& fov, int aspect_type) {
  const double aspect = CorvaAspectRatio::WidthOverHeight(aspect_type);
  return Angle::Radians(2.0 * std::atan(std::tan(fov.ToRadians() / 2.0) / aspect));
}

FovKeyMap FovTable::BuildTable1Keys(const std::shared_ptr<BaseMetaData>& meta, int aspect_type, bool stab_on) {
  FovKeyMap keys;
  // Without metadata the map is empty and so is the joined key, which sends table 1 to its
  // "Unknown" entry.
  if (!meta) return keys;
  PutCommon(keys, meta, stab_on);
  keys["OriginalScale"] =
      "OriginalScale" + RatioText(QString::fromStdString(RatioKeyFromSize(meta->GetWidth(), meta->GetHeight())));
  int display_type = aspect_type;
  const QString camera = keys["CameraType"];
  // For these two cameras a portrait display is looked up under its landscape ratio; others use
  // the ratio as given.
  if ((camera == "SoloRS" || camera == "SoloR") && CorvaAspectRatio::ToLandscape(aspect_type) != aspect_type) {
    display_type = CorvaAspectRatio::ToLandscape(aspect_type);
  }
  keys["DisplayScale"] = "DisplayScale" + RatioText(CorvaAspectRatio::ToKey(display_type));
  const Angle rotation = meta->GetRotation();
  keys["Horizontal"] = (rotation == Angle::Degrees(0) || rotation == Angle::Degrees(180)) ? "Horizontal" : "Vertical";
  keys["FPS"] = FrameRateKey(*meta);
  const int sub = meta->GetSubMediaType();
  keys["FileType"] = sub == 17 ? "Slowmotion" : sub == 18 ? "Selfie" : "";
  // These numbers are not those of kFovKeys: 3 means "Super" here but 9 does there, so
  // GetKeyFromFovType cannot replace this line.
  const int fov = meta->GetFovType();
  keys["FovType"] = fov == 2 ? "Linear" : fov == 3 ? "Super" : "";
  return keys;
}

FovKeyMap FovTable::BuildTable2Keys(const std::shared_ptr<BaseMetaData>& meta, int fov_type, int aspect_type,
                                    bool stab_on) {
  FovKeyMap keys;
  if (!meta) return keys;
  // An unsupported type gives an empty angle, and as the angle comes first in table 2's order, the
  // whole joined key is then empty.
  keys["Angle"] = GetKeyFromFovType(fov_type);
  PutCommon(keys, meta, stab_on);
  keys["ScreenRatio"] = RatioText(CorvaAspectRatio::ToKey(CorvaAspectRatio::ToLandscape(aspect_type)));
  keys["FrameRate"] = FrameRateKey(*meta);
  const int sub = meta->GetSubMediaType();
  keys["FileType"] = (sub == 6 || sub == 4) ? "HDR" : sub == 18 ? "Selfie" : "";
  return keys;
}

}  // namespace repair
