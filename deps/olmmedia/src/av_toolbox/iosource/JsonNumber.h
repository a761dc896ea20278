// Typed numbers out of the caches' JSON documents, which are untrusted.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace cvn {

// The member as a whole number of the given range: integers as they are,
// floating values truncated, booleans as 0 and 1 when acceptBoolean. A
// missing member or one of another type throws the JSON library's error; a
// number outside the range (or not finite) gives false.
bool ReadJsonInteger(const nlohmann::json& object, const char* key, int64_t min, int64_t max,
                     bool acceptBoolean, int64_t* out);

}  // namespace cvn
