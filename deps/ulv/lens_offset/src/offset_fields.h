// Splitting an offset text into its fields and reading them as the C
// library's atoi and atof do.
#pragma once

#include <string>
#include <vector>

namespace cvn {
namespace detail {

// Every "_" separates; empty fields count, an empty text is one empty field.
std::vector<std::string> SplitFields(const std::string& text);
// Leading sign and digits, as atoi; the caller has checked the range.
int FieldInt(const std::string& field);
// As atof, narrowed to float.
float FieldFloat(const std::string& field);
// The field reads as a finite float.
bool FieldIsFinite(const std::string& field);
// A field read as an integer: within the 32-bit range, and meaning what atoi
// reads ("3e38", read as 3, does not).
bool FieldIsInteger(const std::string& field);

}  // namespace detail
}  // namespace cvn
