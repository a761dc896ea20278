// The render side's stitcher of a dual-lens recording: turns each pair of
// fisheye frames into the uv map and the alpha map a renderer draws one
// seamless sphere with, and gives the colour-adjust and fisheye alpha maps.
// Settings are stored by the setters and take effect at the next blender
// set-up.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "Algo/StitchInfo.h"
#include "editor2/MediaSampleTime.h"

namespace Kestrel {
class AppContext;
}

namespace olmrender {

class FrameTextureData;
class Stabilizer;
class StitcherImpl;

class DynamicStitcher {
 public:
  DynamicStitcher(const std::string& lensOffset, int mapWidth, int mapHeight, double blendAngle,
                  int hwflags);
  ~DynamicStitcher();
  DynamicStitcher(const DynamicStitcher&) = delete;
  DynamicStitcher& operator=(const DynamicStitcher&) = delete;

  void SetDynamicVertex(bool on);
  // The context whose renderer the asynchronous stitch waits for before each
  // stitch; not owned, and it must outlive the stitcher (null: no waiting).
  void SetAppContext(Kestrel::AppContext* appContext);
  // The sequence stabiliser whose rotations the glidelock warp maps apply
  // while the vertices are dynamic; other stabilisers (or none) turn the
  // warp off.
  void SetStabilizer(const std::shared_ptr<Stabilizer>& stabilizer);
  bool IsDynamicVertex() const;
  // 0 or 1; anything else is a fatal check.
  void SetDynamicStitchAccuracyLevel(int level);
  void SetDrone(bool on);
  void SetBulletTimeDynamicStitchOptimize(bool on);
  bool IsBulletTimeDynamicStitchOptimize() const;
  // A stitcher without two lenses keeps the template type.
  void SetDynamicStitchType(int type);
  int GetDynamicStitchType() const;
  void SetAsyncStitch(bool on);
  bool IsAsyncStitch() const;
  void SetUpdateInterval(int n);
  int GetUpdateInterval() const;
  void SetColdshoeMode(int mode);
  int GetColdshoeMode() const;
  void SetBlenderSwitchA(bool on);
  bool GetBlenderSwitchA() const;
  void SetBlenderSwitchB(bool on);
  bool GetBlenderSwitchB() const;
  void SetBlenderSwitchC(bool on);
  bool GetBlenderSwitchC() const;
  void SetStitchModeOfDIS(int mode);
  int GetStitchModeOfDIS() const;
  void SetBlenderSwitchD(bool on);
  bool GetBlenderSwitchD() const;
  void SetOptFlowType(int type);
  int GetOptFlowType() const;
  // A level of 10 or more switches the per-stage timing log on for good.
  void SetPerformanceTrace(int level, const std::string& text);
  void SetSpeed(int level);
  int GetSpeed() const;
  void SetAnglePresetA(bool on);
  bool GetAnglePresetA() const;
  void SetAnglePresetB(bool on);
  bool GetAnglePresetB() const;
  void SetBlenderSwitchE(bool on);
  bool GetBlenderSwitchE() const;

  // False while a two-lens stitcher has no blender yet.
  bool IsReady() const;
  // The stabiliser's data changed since the version last seen (which is
  // then recorded); false without a stabiliser.
  bool IsStabilizerChanged();
  // Prepares the stitcher for the frames of frameTexture.
  void UpdateCudaContext(const std::shared_ptr<FrameTextureData>& frameTexture);
  // The maps of one frame; false (stitchInfo untouched) when none could be made.
  bool Process(const std::shared_ptr<FrameTextureData>& frameTexture, cvn::MediaSampleTime timing,
               StitchInfo& stitchInfo);
  std::shared_ptr<ImageCPUData> GetColorAdjustMap(int width, int height);
  std::shared_ptr<ImageCPUData> GetFisheyeAlphaMap(int width, int height, float param);
  bool GetLastMaps(cv::Mat& leftUvMap, cv::Mat& rightUvMap) const;

  // The implementation, for tests of its state.
  const StitcherImpl& Impl() const { return *impl_; }
  StitcherImpl& Impl() { return *impl_; }

 private:
  std::unique_ptr<StitcherImpl> impl_;
};

}  // namespace olmrender
