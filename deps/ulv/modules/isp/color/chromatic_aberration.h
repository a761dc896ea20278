// Lateral chromatic-aberration correction of raw images: every red and blue
// sample takes the value of its own colour plane at a radially shifted
// position, the shift read from a per-lens-type table as a function of the
// distance from the centre of the lens's strip; green samples are copied.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "Utils/image_constants.h"
#include "hpc/ulv_common.h"
#include "isp/common/dng_image_params.h"

namespace ulv::isp {

aError RawChromaticAberrationFix(cv::InputArray src, cv::OutputArray dst, const DngImageParams& params);
aError RawChromaticAberrationFix(cv::InputArray src, cv::OutputArray dst, std::string offset, int raw_type);

namespace color {

// CaInfo, the records of the image modules (Utils/image_constants.h): a strip
// of W x Hs maps pixel radius r to r * radius_scale / max(W, Hs); red_shift and
// blue_shift are the red and blue radial shifts at `radius`, in
// normalised-radius units, positive reading from further out.

// (red shift, blue shift) at normalised radius rn, linear between entries.
std::pair<double, double> ShiftAt(const CaInfo& table, double rn);

uint16_t LensDescriptorFromLensType(int lens_type);
// A copy of the lens type's record; the empty one, with a warning, for a lens
// type without one.
CaInfo CaInfoFromLensType(int lens_type);

// Remaps `image` so that each pixel takes the input moved outwards along its
// ray by the shift (pixels) at its radius; `radius` ascends from 0.
aError RadialRemap(cv::Mat& image, const std::vector<double>& shift, const std::vector<double>& radius);

}  // namespace color

}  // namespace ulv::isp
