/*
 * Turns texts into atoms by looking them up in the global stringAtomTable and adding those not
 * found. An atom holds a pointer to the table's Header, or null for the empty text, so equal texts
 * share one pointer and copying an atom copies just that.
 */
#include "Core/String/StringAtom.h"

#include <cstring>

#include "Core/Assertion.h"
#include "Core/String/String.h"
#include "Core/String/stringAtomTable.h"

namespace Kestrel {

namespace {
const char kEmpty[] = "";
}

StringAtom::StringAtom(const char* str) { setupFromCString(str); }

StringAtom::StringAtom(const String& str) { setupFromCString(str.AsCStr()); }

StringAtom& StringAtom::operator=(const String& str) {
  // setupFromCString returns early on an empty text, so without this reset the atom would keep its
  // old value.
  data = nullptr;
  setupFromCString(str.AsCStr());
  return *this;
}

void StringAtom::setupFromCString(const char* str) {
  if (!str || !str[0]) return;
  stringAtomTable* table = stringAtomTable::singletonPtr();
  const int32_t hash = HashForString(str);
  data = table->Find(hash, str);
  // Another thread may add the same text between Find and Add; Add looks again under its lock and
  // returns the existing Header.
  if (!data) data = table->Add(hash, str);
}

void StringAtom::copy(const StringAtom& rhs) {
  if (rhs.data) o_assert(rhs.data->table == stringAtomTable::singletonPtr());
  data = rhs.data;
}

const char* StringAtom::AsCStr() const { return data ? data->str : kEmpty; }

String StringAtom::AsString() const { return String(AsCStr()); }

bool StringAtom::operator==(const char* str) const {
  if (!data) return !str || !str[0];
  if (!str) return false;
  return std::strcmp(data->str, str) == 0;
}

bool StringAtom::operator<(const StringAtom& rhs) const {
  if (data && rhs.data) o_assert(this->data->table == rhs.data->table);
  return data < rhs.data;
}

int32_t StringAtom::HashForString(const char* str) {
  uint32_t h = 0;
  for (const char* p = str; *p; ++p) {
    // Going through signed char gives the same hash whether plain char is signed or not: byte 0xE9
    // is added as -23.
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return static_cast<int32_t>(h);
}

}  // namespace Kestrel
