// Which part of a fed picture was drawn from lost references. A panorama
// stitched from one file a lens is concealed in one lens's part only where
// that lens's file lost pictures and the other's did not: its whole part
// moves with the camera and its concealed part with the picture it was
// patched from, two motions that can differ by less than the matches'
// agreement, so that a turn measured over the whole picture blends them. Such
// a picture is measured on the whole lens's part alone (its mask leaves out
// every pixel within 90 degrees and the seam's margin of a concealed lens's
// axis), and can then be tracked as a whole one is. A picture all of whose
// lenses are concealed, or whose concealed lens's place is not known (a file
// that holds every lens), is concealed as a whole.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace slam_stabilizer {

// A point of the panorama: fractions of its width from the left edge and of
// its height from the top.
struct PanoPoint {
  double across = 0;
  double down = 0.5;
};

// The pictures of one source file drawn from lost references, and the point
// of the panorama its lens's axis looks at (none for a file of every lens).
struct SourceLoss {
  std::vector<double> seconds;  // sorted
  std::optional<PanoPoint> lens_axis;
};

// What of one picture is concealed.
struct Concealment {
  bool any = false;
  // Where only some lenses are and their place is known: 255 over the part
  // the others show, 0 elsewhere; empty otherwise.
  cv::Mat whole_part;
};

// Beyond a lens's own half the export's stitch blends it into the other
// lens's over a few degrees about their seam (6 in the dynamic stitch, whose
// flow moves the seam a little with the picture; 18 in the camera's template):
// a picture's part that far from a concealed lens is left out too.
constexpr double kSeamMarginDegrees = 10;

// 255 where a cols x rows panorama looks more than 90 degrees and the seam's
// margin away from every one of `axes`, 0 elsewhere.
cv::Mat OutsideLenses(const std::vector<PanoPoint>& axes, int cols, int rows);

class ConcealedLenses {
 public:
  ConcealedLenses(std::vector<SourceLoss> sources, double fps);

  // The picture at `seconds`, of cols x rows pixels.
  Concealment At(double seconds, int cols, int rows);

 private:
  std::vector<SourceLoss> sources_;
  double fps_;
  // The whole parts made so far, by the sources concealed, at `size_`.
  std::map<std::vector<std::size_t>, cv::Mat> whole_parts_;
  cv::Size size_;
};

}  // namespace slam_stabilizer
