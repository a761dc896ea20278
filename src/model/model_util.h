// Store-and-tell helper of the model setters.
#pragma once

namespace repair {

// Stores value when it differs from field (plain ==, so NaN always differs);
// true when it stored.
template <typename T>
bool AssignIfChanged(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace repair
