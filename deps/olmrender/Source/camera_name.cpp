/*
 * Maps camera names and lens type numbers to rows of one fixed name table, where row 0 is the
 * empty name that stands for no match. A CameraName keeps only its row, and text() looks the
 * string up when asked. Separately, the file remembers which standard streams were terminals at
 * start-up and answers for a given stream buffer.
 */
#include "Source/camera_name.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <utility>

#include <unistd.h>

#include "Source/terminal_streams.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

// Counts the real names without the empty row 0. Adding a name means raising this too: one string
// too many does not compile, while one too few leaves an empty last row.
constexpr int kRowCount = 19;

// The standard streams' buffers, each with whether its descriptor was a
// terminal, taken before main.
using TerminalFlag = std::pair<const std::streambuf*, bool>;
// Both cerr and clog write to descriptor 2. The buffers are recorded by address, so one installed
// later with rdbuf() is not in this list.
const std::array<TerminalFlag, 4> kTerminalFlags = {
    TerminalFlag{std::cin.rdbuf(), isatty(0) != 0},
    TerminalFlag{std::cout.rdbuf(), isatty(1) != 0},
    TerminalFlag{std::cerr.rdbuf(), isatty(2) != 0},
    TerminalFlag{std::clog.rdbuf(), isatty(2) != 0},
};

// The local static is built on the first call, so other static initialisers can use it, and
// references to its strings stay valid afterwards.
const std::array<std::string, kRowCount + 1>& Rows() {
  static const std::array<std::string, kRowCount + 1> rows = {
      "",
      "Corvana Quartz",
      "Corvana Pebble",
      "Corvana Wisp",
      "Corvana SOLO",
      "Corvana Feather",
      "Corvana Pebble S",
      "Corvana Solo2",
      "Corvana MORPH",
      "Corvana Dart",
      "Corvana SoloR",
      "Corvana SOLO X2",
      "Corvana SOLO H",
      "Corvana Dart 2",
      "Corvana SoloRS",
      "Corvana Halo",
      "Corvana Apex3",
      "Corvana Dart 3",
      "Corvana Ember",
      "Corvana PC",
  };
  return rows;
}

// Several lens types can share a camera, so the mapping cannot be reversed. An unlisted number
// gives the default CameraName.
CameraName CameraOfLensType(int lensType) {
  switch (lensType) {
    case 2: return kCameraNamePebble;
    case 4: return kCameraNameQuartz;
    case 11: return kCameraNameWisp;
    case 13: case 17: return kCameraNameSolo;
    case 15: case 23: return kCameraNameFeather;
    case 16: return kCameraNamePebbleS;
    case 19: case 24: case 27: case 29: return kCameraNameSolo2;
    case 30: return kCameraNameDart;
    case 32: return kCameraNameMorph;
    case 33: case 34: case 35: case 38: case 39: case 40: case 51: case 58: case 74: case 75:
      return kCameraNameSoloR;
    case 41: case 42: case 43: case 44: case 52: case 53: case 54: return kCameraNameSoloX2;
    case 45: return kCameraNameSoloH;
    case 50: return kCameraNameDart2;
    case 62: case 63: return kCameraNameSoloRS;
    case 70: case 71: case 77: case 78: case 79: case 86: case 87: return kCameraNameApex3;
    case 81: return kCameraNameDart3;
    default: return CameraName();
  }
}

}  // namespace

const std::string& CameraName::text() const {
  const auto& rows = Rows();
  // Any row outside 1 to 19 reads as the empty string instead of indexing past the table.
  return (row_ > 0 && row_ <= kRowCount) ? rows[row_] : rows[0];
}

// The table match is exact and case-sensitive, so "corvana dart" finds nothing. Only "wisp" is
// also accepted in any case and anywhere in the name. The search starts at row 1, so an empty name
// does not match the empty row.
CameraName FindCameraName(const std::string& name) {
  const auto& rows = Rows();
  for (int row = 1; row <= kRowCount; ++row) {
    if (rows[row] == name) return CameraName(row);
  }
  std::string lower = name;
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.find("wisp") != std::string::npos) return kCameraNameWisp;
  return CameraName();
}

bool IsTerminalStreamBuffer(const std::streambuf* buffer) {
  if (!buffer) return false;
  for (const TerminalFlag& flag : kTerminalFlags)
    if (flag.first == buffer && flag.second) return true;
  return false;
}

namespace UtilFunc {

std::string ResolveCameraNameByCameraLensType(int lensType) {
  const CameraName camera = CameraOfLensType(lensType);
  // An unknown type is logged and still returns normally, with an empty string.
  if (camera.empty()) LLOG(ERROR) << "CameraLensType:" << lensType;
  return camera.text();
}

// All five numbers are also among those CameraOfLensType maps to kCameraNameSoloR, so keep the two
// lists in step.
bool IsSoloRSpecialLensType(int lensType) {
  switch (lensType) {
    case 34: case 35: case 58: case 74: case 75: return true;
    default: return false;
  }
}

}  // namespace UtilFunc
}  // namespace olmrender
