// One 8-bit plane of one level of a super frame: pel x pel sub-planes of
// padded-height rows one below the other in a buffer the plane does not own.
// With pel 2, sub-plane 1 lies half a sample to the right of sub-plane 0,
// sub-plane 2 half a sample below and sub-plane 3 both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace ulv::block_flow {

// Sub-pixel filter codes: 0 bilinear, 1 four-tap, any other value six-tap.
constexpr int32_t kSubPelBilinear = 0;
constexpr int32_t kSubPelCubic = 1;
constexpr int32_t kSubPelSixTap = 2;

class SuperPlane {
 public:
  // Throws std::invalid_argument("pel has to be 1 or 2") for any other pel:
  // no other precision has sub-planes to refine.
  SuperPlane(int32_t width, int32_t height, int32_t pel, int32_t horizontalPadding,
             int32_t verticalPadding);

  void SetSubPelFilter(int32_t code) { subPelFilter_ = code; }
  // Points the sub-planes into the buffer and clears the three marks.
  void AttachBuffer(uint8_t* base, int32_t pitch);
  // Once per attachment: the source's width x height samples into sub-plane 0.
  void FillFromSource(const uint8_t* src, int32_t srcPitch);
  // Once per attachment: the padding of sub-plane 0, by edge replication.
  void PadBorders();
  // Once per attachment: the half-sample sub-planes when pel is 2, from the
  // padded sub-plane 0 (so pad first).
  void BuildSubPelPlanes();
  // Unless the target is filled: the target's visible area from this plane's,
  // reduced by two with the (1, 3, 3, 1) kernel. The target's rows up to
  // twice its width hold intermediate values until it is padded.
  void DownscaleInto(SuperPlane& target) const;

  // Debugging aids.
  void WriteRows(std::FILE* file) const;
  void ExportSubPlanes(std::vector<cv::Mat>& planes) const;
  cv::Mat ExportStacked() const;
  // The half-sample sub-planes again, whatever the marks say (pel 2 only).
  void RebuildSubPelPlanes();

  uint8_t* subPlane(int index) const { return subPlanes_[index]; }
  // The first visible sample of sub-plane 0.
  uint8_t* visible() const { return subPlanes_[0] + visibleOffset_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  int32_t horizontalPadding() const { return horizontalPadding_; }
  int32_t verticalPadding() const { return verticalPadding_; }
  int32_t visibleOffset() const { return visibleOffset_; }
  int32_t horizontalPaddingSubPel() const { return horizontalPaddingSubPel_; }
  int32_t verticalPaddingSubPel() const { return verticalPaddingSubPel_; }
  int32_t paddedWidth() const { return paddedWidth_; }
  int32_t paddedHeight() const { return paddedHeight_; }
  int32_t pel() const { return pel_; }
  int32_t subPelFilter() const { return subPelFilter_; }
  bool padded() const { return padded_; }
  bool refined() const { return refined_; }
  bool filled() const { return filled_; }

 private:
  std::vector<uint8_t*> subPlanes_;
  int32_t width_;
  int32_t height_;
  int32_t pitch_ = 0;
  int32_t horizontalPadding_;
  int32_t verticalPadding_;
  int32_t visibleOffset_ = 0;
  int32_t horizontalPaddingSubPel_;
  int32_t verticalPaddingSubPel_;
  int32_t paddedWidth_;
  int32_t paddedHeight_;
  int32_t pel_;
  int32_t subPelFilter_ = kSubPelSixTap;
  bool padded_ = false;
  bool refined_ = false;
  bool filled_ = false;
};

// Fills the padding of a sub-plane around its width x height visible area with
// the nearest visible sample (rows and columns clamped independently); only
// the padded width of each row is written.
void PadPlaneBorders(uint8_t* subPlaneStart, int32_t pitch, int32_t horizontalPadding,
                     int32_t verticalPadding, int32_t width, int32_t height);
// Copies a rectangle of bytes; one run when the rows are contiguous.
void CopyPlaneRect(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                   int32_t bytesPerRow, int32_t rows);
// Sets width samples of height rows, from column left of row top, to value.
void FillRect8(uint8_t* start, uint8_t value, int32_t width, int32_t height, int32_t left,
               int32_t top, int32_t pitch);
void FillRect16(uint16_t* start, uint16_t value, int32_t width, int32_t height, int32_t left,
                int32_t top, int32_t pitch);

}  // namespace ulv::block_flow
