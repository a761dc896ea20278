// The picture-ratio types of rendered output: ratios, key texts, display texts.
#pragma once

#include <QString>
#include <utility>

namespace repair {

class CorvaAspectRatio {
 public:
  static constexpr int kAuto = 999;

  static int Ratio2Type(double width_over_height);
  static int TypeFromSize(int width, int height);
  static std::pair<int, int> RatioOfType(int type);
  static double WidthOverHeight(int type);
  static double HeightOverWidth(int type);
  static QString ToKey(int type);
  static int ToLandscape(int type);
  static QString ToDisplayString(int type);
  static int FromDisplayString(const QString& text);
};

}  // namespace repair
