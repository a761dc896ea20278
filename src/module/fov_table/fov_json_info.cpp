/*
 * Answers which field-of-view types a recording may use and which angles and distances go with a
 * type, from two JSON tables held for the whole process. LoadTables must run first; until then the
 * lookups return their default results. A lookup has FovTable turn the metadata into named key
 * parts, joins them in the table's order with "##", and drops parts from the end until an entry
 * matches. The text found is then parsed and converted to types or angles.
 */
#include "fov_table/fov_json_info.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "llog/llog.h"
#include "util/corva_ratio.h"
#include "util/qt_log.h"

namespace repair {

namespace {

struct Tables {
  FovJsonInfo table1;
  FovJsonInfo table2;
};

std::unique_ptr<Tables>& TablePair() {
  static std::unique_ptr<Tables> tables;
  return tables;
}

// Stops at the first missing or empty part instead of skipping it, so later parts never move into
// its place. With Angle "Linear", CameraType "SoloR" and an empty LensType the key is
// "Linear##SoloR", whatever follows.
QString JoinKey(const FovKeyMap& keys, const QStringList& names) {
  QStringList values;
  for (const QString& name : names) {
    const auto it = keys.find(name);
    if (it == keys.end() || it->isEmpty()) break;
    values.append(*it);
  }
  return values.join("##");
}

// A key of one part gives an empty string, which ends the loop in FindLongestKey.
QString Shorten(const QString& key) {
  QStringList parts = key.split("##", Qt::SkipEmptyParts);
  if (parts.size() < 2) return QString();
  parts.removeLast();
  return parts.join("##");
}

}  // namespace

FovJsonInfo::FovJsonInfo(const QString& path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
    LLOG(ERROR) << "can not open file";
    return;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) {
    LLOG(ERROR) << "Parse Json Return Error Code : " << static_cast<int>(error.error);
    return;
  }
  QJsonObject object = document.object();
  if (object.isEmpty()) {
    LLOG(ERROR) << "parse json return nothing, check if file is valid";
    return;
  }
  // take() removes the three header fields, so that entries_ keeps only lookup keys and their
  // values; a missing field becomes an empty string.
  version_ = object.take("version").toString();
  last_update_ = object.take("lastUpdate").toString();
  format_ = object.take("format").toString();
  entries_ = object.toVariantMap();
}

void FovJsonInfo::LoadTables(const QString& table1_path, const QString& table2_path) {
  TablePair() = std::make_unique<Tables>(Tables{FovJsonInfo(table1_path), FovJsonInfo(table2_path)});
}

QString FovJsonInfo::FindLongestKey(const FovKeyMap& keys, const QStringList& names) const {
  QString key = JoinKey(keys, names);
  LLOG(INFO) << "expect full key: " << key;
  // "SoloR##577##Video" is tried as it stands, then "SoloR##577", then "SoloR", so the most
  // specific entry wins.
  while (!key.isEmpty()) {
    if (entries_.contains(key)) {
      LLOG(INFO) << "get value from " << key;
      return key;
    }
    key = Shorten(key);
  }
  return QString();
}

std::shared_ptr<FovJson1Value> FovJsonInfo::GetValueFromJson1(const FovKeyMap& keys) const {
  const QString key = FindLongestKey(keys, FovTable::Table1KeyNames());
  if (!key.isEmpty()) return ParseValue1Str(entries_.value(key).toString());
  // Table 1 has a single catch-all entry, whereas table 2 keeps one for each angle, because an
  // angle's values would not suit another.
  if (entries_.contains("Unknown")) {
    LLOG(ERROR) << "get value from t\"Unknown\"";
    return ParseValue1Str(entries_.value("Unknown").toString());
  }
  LLOG(ERROR) << "can not get a valid value from json, something wrong!!!";
  return nullptr;
}

std::shared_ptr<FovJson2Value> FovJsonInfo::GetValueFromJson2(const FovKeyMap& keys) const {
  const QString key = FindLongestKey(keys, FovTable::Table2KeyNames());
  if (!key.isEmpty()) return ParseValue2Str(entries_.value(key).toString());
  if (keys.contains("Angle")) {
    const QString fallback = keys.value("Angle") + "##Unknown";
    if (entries_.contains(fallback)) {
      LLOG(ERROR) << "get value from " << fallback;
      return ParseValue2Str(entries_.value(fallback).toString());
    }
  }
  LLOG(ERROR) << "can not get a valid value from json, something wrong!!!";
  return nullptr;
}

// "Linear|Wide,Linear" gives the default "Linear" and two allowed keys. Text without exactly one
// '|' gives an empty value, not null, and LookupTable1 then gets type 2 from the empty default key
// and an empty list.
std::shared_ptr<FovJson1Value> FovJsonInfo::ParseValue1Str(const QString& text) {
  auto value = std::make_shared<FovJson1Value>();
  const QStringList parts = text.split('|', Qt::KeepEmptyParts);
  if (parts.size() == 2) {
    value->default_key = parts[0];
    value->keys = parts[1].split(',', Qt::KeepEmptyParts);
    LLOG(INFO) << "value 1 is " << (text.isEmpty() ? std::string("null") : text.toLocal8Bit().toStdString());
  } else {
    LLOG(ERROR) << "parse json value 1 wrong";
  }
  return value;
}

std::shared_ptr<FovJson2Value> FovJsonInfo::ParseValue2Str(const QString& text) {
  auto value = std::make_shared<FovJson2Value>();
  const QStringList parts = text.split(',', Qt::KeepEmptyParts);
  if (parts.size() == 6) {
    value->fields = parts;
    LLOG(INFO) << "value 2 is " << text;
  } else {
    // Keeps the six-field layout that LookupTable2 indexes; the empty strings read as 0 there.
    value->fields = QStringList{"", "", "", "", "", ""};
    LLOG(ERROR) << "parse json value 2 wrong";
  }
  return value;
}

FovTypeChoice FovJsonInfo::LookupTable1(const std::shared_ptr<BaseMetaData>& meta, int aspect_type, bool stab_on) {
  FovTypeChoice choice;
  if (!TablePair()) return choice;
  const auto value = TablePair()->table1.GetValueFromJson1(FovTable::BuildTable1Keys(meta, aspect_type, stab_on));
  if (!value) return choice;
  choice.defaultFovType = FovTable::GetFovTypeFromKey(value->default_key);
  for (const QString& key : value->keys) choice.fovTypes.append(FovTable::GetFovTypeFromKey(key));
  return choice;
}

FovDistanceValue FovJsonInfo::LookupTable2(const std::shared_ptr<BaseMetaData>& meta, int fov_type, int aspect_type,
                                           bool stab_on) {
  FovDistanceValue result;
  if (!TablePair()) return result;
  const auto value =
      TablePair()->table2.GetValueFromJson2(FovTable::BuildTable2Keys(meta, fov_type, aspect_type, stab_on));
  if (!value) return result;
  double n[6] = {};
  for (int i = 0; i < 6; ++i) n[i] = value->fields.value(i).toDouble();
  const int landscape = CorvaAspectRatio::ToLandscape(aspect_type);
  result.fov1 = Angle::Degrees(n[0]);
  // The table's angles are for landscape, as its ScreenRatio key is. For a portrait aspect only
  // fov1 is converted here, by the landscape ratio, and the other two stay as read; otherwise
  // those two are converted and fov1 stays.
  if (landscape != aspect_type) {
    result.fov1 = FovTable::ConvertFovToAspect(result.fov1, landscape);
    result.fov3 = Angle::Degrees(n[4]);
    result.fov2 = Angle::Degrees(n[2]);
  } else {
    result.fov3 = FovTable::ConvertFovToAspect(Angle::Degrees(n[4]), aspect_type);
    result.fov2 = FovTable::ConvertFovToAspect(Angle::Degrees(n[2]), aspect_type);
  }
  // Starts from the fov1 set above, so it must come after the branch. In portrait this is a second
  // conversion: with ratios of 16/9 and 9/16 the two cancel out and viewFov is the table's angle
  // again.
  result.viewFov = FovTable::ConvertFovToAspect(result.fov1, aspect_type);
  // Distances are stored in 1/800 units: 400 becomes 0.5.
  result.distance3 = n[5] / 800.0;
  result.distance2 = n[3] / 800.0;
  result.distance1 = n[1] / 800.0;
  result.valid = true;
  return result;
}

}  // namespace repair
