// Applies the last seam flows of a seamless blender to lens maps supplied
// from elsewhere (the stitching driver's per-frame stabilised maps): keeps
// the blender's seam geometry and bends a given pair of lens maps inside the
// blend band with a given pair of flows. It measures nothing itself.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

namespace cvn::stitcher {

class SeamlessBlender;

class AsyncMapUpdaterBase {
 public:
  virtual ~AsyncMapUpdaterBase() = default;
  virtual void SetMaps(cv::InputArray sphere2Line0, cv::InputArray sphere2Line1,
                       cv::InputArray line2Sphere, cv::InputArray leftAlpha,
                       cv::InputArray rightAlpha, int beltWidth, int beltHeight) = 0;
  // 0 on success; -1 without a blender.
  virtual int UpdateFromBlender(SeamlessBlender* blender) = 0;
  virtual void SetSeamFlows(cv::InputArray flow0, cv::InputArray flow1) = 0;
  // Both maps are bent in place (lens map views of H x W).
  virtual void GetMaps(cv::InputOutputArray map0, cv::InputOutputArray map1) = 0;

  int beltWidth_ = 180;
  int beltHeight_ = 3240;
};

class AsyncMapUpdaterCpu : public AsyncMapUpdaterBase {
 public:
  void SetMaps(cv::InputArray sphere2Line0, cv::InputArray sphere2Line1,
               cv::InputArray line2Sphere, cv::InputArray leftAlpha, cv::InputArray rightAlpha,
               int beltWidth, int beltHeight) override;
  int UpdateFromBlender(SeamlessBlender* blender) override;
  void SetSeamFlows(cv::InputArray flow0, cv::InputArray flow1) override;
  void GetMaps(cv::InputOutputArray map0, cv::InputOutputArray map1) override;

  cv::Mat beltMaps_[2];
  cv::Mat sphere2LineMaps_[2];
  cv::Mat line2SphereMap_;
  cv::Mat leftAlpha_, rightAlpha_;
  cv::Mat flows_[2];
};

// Type 0: the CPU form; type 2: the CUDA form, where the CUDA blenders are
// built. Any other type has no implementation and its calls do nothing.
class AsyncMapUpdater {
 public:
  explicit AsyncMapUpdater(int type);

  int UpdateFromBlender(SeamlessBlender* blender);
  void SetMaps(cv::InputArray sphere2Line0, cv::InputArray sphere2Line1,
               cv::InputArray line2Sphere, cv::InputArray leftAlpha, cv::InputArray rightAlpha,
               int beltWidth, int beltHeight);
  void SetSeamFlows(cv::InputArray flow0, cv::InputArray flow1);
  void GetMaps(cv::InputOutputArray map0, cv::InputOutputArray map1);
  void SetBeltSize(int width, int height);
  bool HasImplementation() const { return impl_ != nullptr; }

 private:
  int type_;
  std::shared_ptr<AsyncMapUpdaterBase> impl_;
};

}  // namespace cvn::stitcher
