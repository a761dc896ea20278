// Fills the stretch between two consecutive counted units A and B of a
// slowed-down run: gives back A again, then count - 1 frames whose content
// and times lie between A and B, and at the clip's end B and its
// repetitions. On the input side (decoded units, before rendering) the new
// frames are copies of A when A repeats, else interpolated; on the output
// side (rendered units) they are always interpolated, panoramas as
// panoramas that wrap at their seam.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Algorithm/FrameInsert/algo_frame_insert.h"
#include "Media/RenderExport/Filter/frame_mapper_manager.h"
#include "Media/RenderExport/ferror.h"
#include "Media/RenderExport/render_input_base.h"
#include "Media/RenderExport/render_output_base.h"

namespace wek {

class FrameInsert : public FrameMapperManager {
 public:
  // Panoramas matter to output units only; dual-lens input units get a
  // second interpolator for their second lens.
  FrameInsert(bool isPano, bool dualLens);
  ~FrameInsert() override;

  // Stores the mapper and gives its colour type to the interpolators; a
  // colour type they cannot take is returned by the next SetInput.
  void SetFrameMapper(const std::shared_ptr<FrameMapper2>& mapper) override;

  // Takes the next unit of the run; an error when the pair it completes
  // cannot be interpolated (frames that do not map or differ in size).
  FErrorPtr SetInput(const std::shared_ptr<InputUnit>& unit);
  FErrorPtr SetInput(const std::shared_ptr<OutputUnit>& unit);
  // The next unit of the current pair; out stays empty when it is done. An
  // error when an interpolated frame cannot be made.
  FErrorPtr GetFrame(std::shared_ptr<InputUnit>& out);
  FErrorPtr GetFrame(std::shared_ptr<OutputUnit>& out);
  // At the clip's end: B (index 0) and its repetitions; out emptied when
  // none is left. An input run of one unit has no interval of its own: it
  // repeats one output frame duration apart when that is known, else comes
  // once.
  void GetRepeatLastFrame(std::shared_ptr<InputUnit>& out, int index);
  void GetRepeatLastFrame(std::shared_ptr<OutputUnit>& outUnit, int index);
  void SetOutputFrameDurationMs(double ms) { outputFrameDurationMs_ = ms; }

  static const char* const kDomain;  // "com.corvana.wek.FrameInsert"

 private:
  static std::shared_ptr<InputUnit> CloneUnit(const std::shared_ptr<InputUnit>& unit);
  static std::shared_ptr<OutputUnit> CloneUnit(const std::shared_ptr<OutputUnit>& unit);
  static bool HasCount(const InputUnit& unit);
  static bool HasCount(const OutputUnit& unit);
  // The source and media intervals of the new pair, with their workarounds.
  void TakeIntervals(double srcA, double srcB, double mediaA, double mediaB, bool bHasCount, bool output);
  FErrorPtr SampleToMat(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat) const;
  FErrorPtr MatToFrame(const cv::Mat& mat, std::shared_ptr<AVFrame>& frame) const;
  FErrorPtr SetPair(AlgoFrameInsert& algo, const std::shared_ptr<AVFrame>& a, const std::shared_ptr<AVFrame>& b);
  // The two rendered frames of the pair as images of one size.
  FErrorPtr MapRenderedPair(cv::Mat& first, cv::Mat& second) const;
  // The interpolated frame k of n (at k / n) of `algo`'s pair.
  FErrorPtr InterpolatedFrame(AlgoFrameInsert& algo, int k, int n, std::shared_ptr<AVFrame>& frame);

  std::shared_ptr<AlgoFrameInsert> algo_;
  std::shared_ptr<AlgoFrameInsert> secondAlgo_;
  std::shared_ptr<InputUnit> firstInput_;
  std::shared_ptr<InputUnit> secInput_;
  std::shared_ptr<OutputUnit> firstOutput_;
  std::shared_ptr<OutputUnit> secOutput_;
  int32_t totalFrame_ = 0;
  int32_t frameIndex_ = 0;
  double repeatIntervalSrcMs_ = -1.0;
  double repeatIntervalMediaMs_ = -1.0;
  double limitMediaMs_ = -1.0;
  std::vector<cv::Mat> panoMats_;
  const bool isPano_;
  double outputFrameDurationMs_ = 0.0;
  FErrorPtr setupError_;
};

}  // namespace wek
