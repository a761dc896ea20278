/*
 * Translates between a picture's ratio, its type number and the texts for it. Ratio2Type goes from
 * a measured ratio to a type by its own chain of comparisons; the other lookups read kRows, either
 * directly through FindRow or through the map that DisplayNames builds from it. A new type
 * therefore needs both a row and a comparison before sizes can resolve to it. Lookups that find
 * nothing return a fallback instead of failing.
 */
#include "util/corva_ratio.h"

#include <QtGlobal>
#include <cmath>
#include <map>

#include "llog/llog.h"
#include "util/qt_log.h"

namespace repair {

namespace {

struct TypeRow {
  int type;
  int width;
  int height;
  const char* key;
  const char* display;  // nullptr: no display text
  // The type to use when the picture lies on its side: 3 (9:16) leads to 8 (16:9), and 7 (3:4) to
  // 6 (4:3). Types without such a partner name themselves.
  int landscape;
};

// The fallback for every type that is not listed: 16:9, no key, its own landscape.
constexpr TypeRow kRows[] = {
    {0, 16, 9, "", "", 0},
    {1, 1, 1, "1_1", "1:1", 1},
    {2, 1, 2, "1_2", "1:2", 4},
    {3, 9, 16, "9_16", "9:16", 8},
    {4, 2, 1, "2_1", "2:1", 4},
    {5, 235, 100, "235_100", "2.35:1", 5},
    {6, 4, 3, "4_3", "4:3", 6},
    {7, 3, 4, "3_4", "3:4", 6},
    {8, 16, 9, "16_9", "16:9", 8},
    {9, 2916, 1080, "XPAN", "XPAN", 9},
    {10, 3, 2, "3_2", "3:2", 10},
    {11, 3552, 5312, "2_3", "2:3", 12},
    {12, 5312, 3552, "3_2", "3:2", 12},
    {13, 1440, 1800, "4_5", "4:5", 13},
    {14, 5472, 2328, "", nullptr, 14},
    {15, 2328, 5472, "", nullptr, 15},
    {16, 2752, 1530, "", nullptr, 16},
    {17, 1088, 2936, "10_27", nullptr, 17},
    {18, 2936, 1088, "27_10", nullptr, 18},
    {CorvaAspectRatio::kAuto, 16, 9, "", "Auto", CorvaAspectRatio::kAuto},
};

const TypeRow* FindRow(int type) {
  for (const TypeRow& row : kRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

const std::map<int, QString>& DisplayNames() {
  static const std::map<int, QString> names = [] {
    std::map<int, QString> m;
    for (const TypeRow& row : kRows) {
      // Rows with a null display text stay out, so types 14 to 18 have no name in either
      // direction.
      if (row.display) m.emplace(row.type, QString::fromLatin1(row.display));
    }
    return m;
  }();
  return names;
}

// The tolerance is relative, about one part in 10^12, so in effect only sizes with exactly this
// ratio match.
bool Near(double x, double v) { return qFuzzyCompare(x, v); }

}  // namespace

// The first match wins. 1920x1080 gives 16/9 and 1920x1088 gives 30/17, both type 8, while
// 1366x768 is near 16/9 but matches nothing and returns 0.
int CorvaAspectRatio::Ratio2Type(double x) {
  if (Near(x, 1.0)) return 1;
  if (Near(x, 0.5)) return 2;
  if (std::abs(x - 9.0 / 16.0) < 0.01 || Near(x, 17.0 / 30.0)) return 3;
  if (Near(x, 2.0)) return 4;
  if (std::abs(x - 2.35) < 0.01) return 5;
  if (Near(x, 4.0 / 3.0)) return 6;
  if (Near(x, 16.0 / 9.0) || Near(x, 30.0 / 17.0)) return 8;
  if (Near(x, 3.0 / 4.0)) return 7;
  if (Near(x, 27.0 / 10.0) || Near(x, 1016.0 / 375.0)) return 9;
  if (Near(x, 136.0 / 367.0)) return 17;
  if (Near(x, 367.0 / 136.0)) return 18;
  if (Near(x, 111.0 / 166.0)) return 11;
  if (Near(x, 166.0 / 111.0)) return 12;
  if (Near(x, 4.0 / 5.0)) return 13;
  if (Near(x, 228.0 / 97.0)) return 14;
  if (Near(x, 97.0 / 228.0)) return 15;
  if (Near(x, 1376.0 / 765.0)) return 16;
  LLOG(ERROR) << "failed to get correct aspect ratio type from : " << x;
  return 0;
}

int CorvaAspectRatio::TypeFromSize(int width, int height) {
  // The division is done in double, so a zero height gives infinity or NaN, which matches no ratio
  // and ends as type 0.
  return Ratio2Type(static_cast<double>(width) / static_cast<double>(height));
}

std::pair<int, int> CorvaAspectRatio::RatioOfType(int type) {
  const TypeRow* row = FindRow(type);
  return row ? std::make_pair(row->width, row->height) : std::make_pair(16, 9);
}

double CorvaAspectRatio::WidthOverHeight(int type) {
  const auto [w, h] = RatioOfType(type);
  return static_cast<double>(w) / h;
}

double CorvaAspectRatio::HeightOverWidth(int type) {
  const auto [w, h] = RatioOfType(type);
  return static_cast<double>(h) / w;
}

QString CorvaAspectRatio::ToKey(int type) {
  const TypeRow* row = FindRow(type);
  return row ? QString::fromLatin1(row->key) : QString();
}

int CorvaAspectRatio::ToLandscape(int type) {
  const TypeRow* row = FindRow(type);
  return row ? row->landscape : type;
}

QString CorvaAspectRatio::ToDisplayString(int type) {
  const auto& names = DisplayNames();
  const auto it = names.find(type);
  if (it == names.end()) {
    LLOG(ERROR) << "cannot find matched name with " << type;
    return QString();
  }
  return it->second;
}

int CorvaAspectRatio::FromDisplayString(const QString& text) {
  // The map runs in ascending type order, so a text shared by two rows resolves to the lower one:
  // "3:2" gives 10, not 12.
  for (const auto& [type, name] : DisplayNames()) {
    if (name == text) return type;
  }
  LLOG(ERROR) << "cannot find matched aspect with " << text;
  // An unknown text falls back to 16:9.
  return 8;
}

}  // namespace repair
