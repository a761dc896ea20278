// Whether a file can serve its part in a repair, judged before any repair
// runs: a file to repair must be readable and not empty; a reference must
// also begin like a recording and carry its own index.
#pragma once

#include <QString>
#include <memory>

#include "model/base_repair_unit.h"
#include "model/repair_error.h"

namespace repair {

struct InputProblem {
  RepairError error = RepairError::NoError;
  // The file concerned, then ": " and the system's reason where there is one.
  QString reason;
  explicit operator bool() const { return error != RepairError::NoError; }
};

// FileUnreadable (cannot be opened or read) or FileNotVideo (too short for
// a box header, or no sign of a recording anywhere in it: a text, random
// bytes). A file that does not begin like a recording but holds signs of one
// serves: a damaged recording can have lost its first bytes.
InputProblem CheckDamagedFile(const QString& path);
// ReferFileUnreadable, ReferFileNotVideo (empty, a text, random bytes: no
// box header a recording begins with), ReferFileNoIndex (a recording
// whose own index does not parse, as a damaged file), or ReferFileUnusable
// (the repair engine cannot open it as it opens a reference, the reason
// after the path).
InputProblem CheckReferenceFile(const QString& path);
// The first problem among the unit's files: its files to repair in record
// order, then their references; files not chosen yet are left out.
InputProblem CheckUnitInputs(const std::shared_ptr<BaseRepairUnit>& unit);

// True when the file opens as MP4/MOV through its own index and that index
// lists samples.
bool HasOwnIndex(const QString& path);

// True when the file's first 8 bytes are the header of a top-level box that
// a recording begins with ("ftyp", "mdat", "moov", "free", "skip", "wide",
// "uuid").
bool BeginsWithMediaBox(const QString& path);

}  // namespace repair
