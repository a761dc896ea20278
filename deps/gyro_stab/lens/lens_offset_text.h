// Lens offset texts: "_"-separated decimal fields, the lens count first and
// the version word last (format number in bits 16 and up: 0 legacy, 2, 3).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lens/lens_calib.h"

namespace cvn {

// Index of the first character at or after start that is in the set; −1 when
// there is none.
int64_t FindFirstOf(const std::string& text, const std::string& set, int64_t start);

// Appends the pieces between delimiters; a trailing delimiter gives no empty
// last piece.
void SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out);

// 0 on success, 1 when the lens count is 0, 3 for a legacy text of one or two
// lenses with the wrong number of fields, −1 for every other failure
// (including fields that are not finite numbers or overflow).
int ParseLensCalibs(const std::string& text, LensCalibList& out);
int ParseLensCalibsV1(const std::vector<std::string>& fields, LensCalibList& out);
int ParseLensCalibsV2(const std::vector<std::string>& fields, LensCalibList& out);
int ParseLensCalibsV3(const std::vector<std::string>& fields, LensCalibList& out);

// 0 on success; −1, the text unchanged, when the list is empty or lens 0 is
// neither polynomial nor omnidirectional.
int FormatLensCalibs(const LensCalibList& list, std::string& out);
int FormatLensCalibsV1(const LensCalibList& list, std::string& out);
int FormatLensCalibsV2(const LensCalibList& list, std::string& out);
int FormatLensCalibsV3(const LensCalibList& list, std::string& out);

}  // namespace cvn
