/*
 * Builds launch settings on the host from the lens type's defaults, using the first function's
 * radius to fix the second's pixel scale.
 */
#include "Cuda/kernels/fisheye_map_settings.h"

#include <vector>

#include "Util/lens_defaults.h"

namespace cvn::cuda_cvn {

float defaultDistortionRadius(float alpha, int lensType) {
  const std::vector<double> c = olmrender::GetDefaultDistortionByLensType(lensType);
  float k[5] = {};
  // Coefficients past the fifth are ignored; a shorter list leaves the rest at zero.
  for (size_t i = 0; i < 5 && i < c.size(); ++i) k[i] = static_cast<float>(c[i]);
  return curveRadius(k, alpha);
}

MapNormLaunch mapNormLaunch(float cx, float cy, float radius, int imgW, int imgH, int W, int H, int lensType,
                            const float R[9], int roiX, int roiY, int roiW, int roiH, float fov) {
  const float fov0 = static_cast<float>(olmrender::GetDefaultFovByLensType(lensType));
  if (fov == 0.0f) fov = fov0;
  // One zero side also discards the offsets: roiX 100 with roiW 0 gives 0, 0, W, H.
  if (roiW == 0 || roiH == 0) {
    roiX = roiY = 0;
    roiW = W;
    roiH = H;
  }
  MapNormLaunch launch;
  LensMapSet& s = launch.set;
  s.cx = cx;
  s.cy = cy;
  // Uses fov0, not fov, so a caller's own field of view leaves the scale unchanged.
  s.scale = radius / defaultDistortionRadius(fov0 * 0.5f, lensType);
  s.fov = fov;
  s.imgW = imgW;
  s.imgH = imgH;
  s.offX = roiX;
  s.offY = roiY;
  s.W = W;
  s.H = H;
  s.curve = lensCurve(lensType);
  for (int i = 0; i < 9; ++i) s.R[i] = R[i];
  launch.roiW = roiW;
  launch.roiH = roiH;
  return launch;
}

}  // namespace cvn::cuda_cvn
