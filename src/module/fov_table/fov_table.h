// The vocabulary of the field-of-view tables: FOV types and their key texts,
// and the key maps that describe a recording to the two distance tables.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "model/base_meta_data.h"
#include "util/angle.h"

namespace repair {

using FovKeyMap = QMap<QString, QString>;

class FovTable {
 public:
  // Unknown texts log and give 2 ("Linear").
  static int GetFovTypeFromKey(const QString& key);
  // Unknown numbers log and give the empty text.
  static QString GetKeyFromFovType(int fov_type);
  static FovKeyMap BuildTable1Keys(const std::shared_ptr<BaseMetaData>& meta, int aspect_type, bool stab_on);
  static FovKeyMap BuildTable2Keys(const std::shared_ptr<BaseMetaData>& meta, int fov_type, int aspect_type,
                                   bool stab_on);
  static std::string RatioKeyFromSize(int width, int height);
  // A horizontal field of view across the width becomes the one across the
  // height of the aspect type's frame.
  static Angle ConvertFovToAspect(const Angle& fov, int aspect_type);

  // The key names of each table, in the order their values join.
  static const QStringList& Table1KeyNames();
  static const QStringList& Table2KeyNames();
};

}  // namespace repair
