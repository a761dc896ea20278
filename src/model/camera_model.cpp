/*
 * Turns a display name into a pointer to a fixed table entry and tests such pointers against names
 * and groups. The address of the entry is the identity of the camera, so a pointer to a copy of an
 * entry matches nothing.
 */
#include "model/camera_model.h"

#include <cstring>

namespace repair {

namespace {

// The group tests below repeat these texts exactly, so a name changed here must change there too.
const CameraModel kModels[] = {
    {"Corvana Dart"},   {"Corvana Dart 2"}, {"Corvana Dart 3"}, {"Corvana SOLO"},
    {"Corvana Solo2"},  {"Corvana SOLO X2"}, {"Corvana Apex3"},  {"Corvana SoloR"},
    {"Corvana SoloRS"}, {"Corvana PC"},     {"Corvana Wisp"},   {"Corvana Pebble"},
    {"Corvana Pebble S"},
};

const CameraModel* Row(const char* name) {
  for (const CameraModel& model : kModels) {
    if (std::strcmp(model.name, name) == 0) return &model;
  }
  return nullptr;
}

}  // namespace

const CameraModel* CameraModels::Find(const QString& display_name) {
  for (const CameraModel& model : kModels) {
    if (display_name == QLatin1String(model.name)) return &model;
  }
  // Reached only when no name matches exactly, case included: "Corvana WISP 2" contains "wisp"
  // once lowered and gets the Corvana Wisp entry.
  if (display_name.toLower().contains("wisp")) return Row("Corvana Wisp");
  return nullptr;
}

bool CameraModels::Is(const CameraModel* model, const char* display_name) {
  // Without the null test, a null model would equal the null that Row gives for a name outside the
  // table.
  return model != nullptr && model == Row(display_name);
}

bool CameraModels::IsDartGroup(const CameraModel* model) {
  return Is(model, "Corvana Dart") || Is(model, "Corvana Dart 2") || Is(model, "Corvana Dart 3");
}

bool CameraModels::IsXGroup(const CameraModel* model) {
  return Is(model, "Corvana SOLO X2") || Is(model, "Corvana Apex3");
}

bool CameraModels::IsSoloRGroup(const CameraModel* model) {
  return Is(model, "Corvana SoloR") || Is(model, "Corvana SoloRS");
}

}  // namespace repair
