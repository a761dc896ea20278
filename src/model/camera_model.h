// The camera models the application knows by display name. Rows are unique
// and compared by identity.
#pragma once

#include <QString>

namespace repair {

struct CameraModel {
  const char* name;
};

class CameraModels {
 public:
  // The row whose display name equals the text; else, when the lower-cased
  // text contains "wisp", the phone-attached camera's row; else null.
  static const CameraModel* Find(const QString& display_name);
  // True when model is the row of that display name.
  static bool Is(const CameraModel* model, const char* display_name);
  static bool IsDartGroup(const CameraModel* model);
  static bool IsXGroup(const CameraModel* model);
  static bool IsSoloRGroup(const CameraModel* model);
};

}  // namespace repair
