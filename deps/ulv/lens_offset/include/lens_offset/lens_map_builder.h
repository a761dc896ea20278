// The lenses of a rig and the maps and blend masks built for them. The
// builder owns every array it hands out until releaseMaps, setImageSizes or
// its destruction.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "lens_offset/lens_records.h"

namespace cvn {

class LensMapBuilder {
 public:
  LensMapBuilder() = default;
  ~LensMapBuilder();
  LensMapBuilder(const LensMapBuilder&) = delete;
  LensMapBuilder& operator=(const LensMapBuilder&) = delete;

  void initFromOffset(const std::string& offset, int outWidth, int outHeight);
  // A legacy offset read field by field; lenses the text has no fields for
  // are not read.
  void initFromLegacyText(const std::string& text);
  void initFromParams(const std::vector<float>& centerXs, const std::vector<float>& centerYs,
                      const std::vector<float>& radii, const std::vector<float>& rotXs,
                      const std::vector<float>& rotYs, const std::vector<float>& rotZs,
                      const std::vector<int>& widths, const std::vector<int>& heights,
                      const std::vector<int>& lensTypes);
  void setImageSizes(const std::vector<int>& imageWidths, const std::vector<int>& imageHeights,
                     int outWidth, int outHeight, int flipFirstLens);
  void releaseMaps();

  // Maps and masks of a lens; null for an index outside the lenses and for
  // sizes no map can be built of (below 0, or past 2^31 - 1 bytes).
  float* createSphereMap(int lensIndex, int mode, int spreadLenses);
  float* createCubeFaceImageMap(int lensIndex, int face, int normalise);
  float* createCubeFaceImageMap(int lensIndex, int face, const float* N, int normalise);
  // out is a view of an owned array; empty for an index outside the lenses
  // and for sizes no map can be built of.
  void getCubeFaceMap(cv::Mat& out, int lensIndex, int face, bool normalise, MapRegion region);

  float* createWedgeMask(int lensIndex, int mode);
  float* createColumnMask210(int lensIndex, int mode);
  float* createColumnMask150(int lensIndex, int mode);
  float* createFaceMask180(int lensIndex, int face, int variant);
  float* createFaceMask210(int lensIndex, int face);
  float* createFaceMask150(int lensIndex, int face);

  int flipFirstLens = 0;
  std::vector<LensParam> lensParams;
  std::vector<LensRotation> lensRotations;
  std::vector<int> imageWidths;
  std::vector<int> imageHeights;
  int outWidth = 0;
  int outHeight = 0;
  std::vector<float*> maps;

 private:
  bool HasLens(int index) const {
    return index >= 0 && static_cast<size_t>(index) < lensParams.size() &&
           static_cast<size_t>(index) < lensRotations.size();
  }
  float* Keep(float* map);
  float* NewMask(int w, int h, const char* builder);
  float* ColumnMask(int lensIndex, int mode, float lo, float p0, float p1, float hi);
  float* FaceMask(int lensIndex, int face, float lo, float p0, float p1, float hi);
};

}  // namespace cvn
