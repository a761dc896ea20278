// Path arithmetic on texts. Both '/' and '\\' separate path parts; nothing
// here touches the file system except AbsolutePath and CurrentDirectory.
#pragma once

#include <string>

namespace awl {

// Number of leading characters that form the root: 1 for "/x" and "\\x",
// 3 for a drive root "C:\\", the server and share of a UNC path, 0 for a
// relative path. std::string::npos for a UNC path that ends in its share name.
size_t PathRootLength(const std::string& path);
bool IsPathSeparator(char c);
// Last separator at or before pos; npos when none.
size_t FindLastSeparator(const std::string& text, size_t pos = std::string::npos);
// First separator at or after pos; npos when none.
size_t FindFirstSeparator(const std::string& text, size_t pos);
// The part before the last separator, never shorter than the root; empty when
// the text has no separator or its root has no end.
std::string DirName(const std::string& path);
// The part after the last separator; the whole text when there is none.
std::string BaseName(const std::string& path);
// Joins with '\\' when dir holds a backslash, else with '/'.
std::string JoinPath(const std::string& dir, const std::string& name);
// Lexical normal form with '\\' separators: drops "." and empty parts,
// resolves ".." without climbing above the root. For display and comparison;
// hand the system the path as it was given.
std::string NormalizePath(std::string path);
// The absolute, lexically normalised form of the path ('/' separators);
// empty when the working directory can't be read.
std::string AbsolutePath(const std::string& path);
// The working directory; empty when it can't be read.
std::string CurrentDirectory();

}  // namespace awl
