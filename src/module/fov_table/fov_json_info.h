// One field-of-view distance table (a JSON file of lookup keys and values),
// and the process-wide pair the renderers ask.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "fov_table/fov_table.h"
#include "util/angle.h"

namespace repair {

// Table 1 value: the default FOV key and the allowed ones.
struct FovJson1Value {
  QString default_key;
  QStringList keys;
};

// Table 2 value: three pairs of angle (degrees) and distance (1/800 units).
struct FovJson2Value {
  QStringList fields;  // a1, d1, a2, d2, a3, d3
};

struct FovTypeChoice {
  int defaultFovType = 2;
  QList<int> fovTypes;
};

struct FovDistanceValue {
  Angle fov3;
  Angle fov2;
  Angle viewFov;
  Angle fov1;
  double distance3 = 0;
  double distance2 = 0;
  double distance1 = 0;
  bool valid = false;
};

class FovJsonInfo {
 public:
  // Reads the file; failures (logged) leave the table empty.
  explicit FovJsonInfo(const QString& path);

  // Creates the process-wide pair; run once at start-up before any lookup.
  static void LoadTables(const QString& table1_path, const QString& table2_path);

  std::shared_ptr<FovJson1Value> GetValueFromJson1(const FovKeyMap& keys) const;
  std::shared_ptr<FovJson2Value> GetValueFromJson2(const FovKeyMap& keys) const;
  static std::shared_ptr<FovJson1Value> ParseValue1Str(const QString& text);
  static std::shared_ptr<FovJson2Value> ParseValue2Str(const QString& text);

  static FovTypeChoice LookupTable1(const std::shared_ptr<BaseMetaData>& meta, int aspect_type, bool stab_on);
  static FovDistanceValue LookupTable2(const std::shared_ptr<BaseMetaData>& meta, int fov_type, int aspect_type,
                                       bool stab_on);

  QString Version() const { return version_; }
  QString LastUpdate() const { return last_update_; }
  QString Format() const { return format_; }
  const QVariantMap& Entries() const { return entries_; }

 private:
  // The longest prefix of the joined key that the table holds, or empty.
  QString FindLongestKey(const FovKeyMap& keys, const QStringList& names) const;

  QString version_;
  QString last_update_;
  QString format_;
  QVariantMap entries_;
};

}  // namespace repair
