// The callbacks through which an exporter reports to its caller and asks
// its render stages' caller for render models.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Media/RenderExport/ferror.h"

namespace olmrender {
class RenderModel;
}

namespace wek {

struct MultiviewRectInfo;
struct LottieUpdateInfo;

// Every member must be set before the exporter starts.
struct Notifier {
  std::function<void(const FErrorPtr&)> errorCallback;
  std::function<void(double)> progressCallback;
  std::function<void()> finishCallback;
  std::function<void()> cancelCallback;
  std::function<void()> interruptCallback;
  std::function<void(int, const std::string&, const std::string&)> infoCallback;

  bool IsComplete() const {
    return errorCallback && progressCallback && finishCallback && cancelCallback && interruptCallback &&
           infoCallback;
  }
};

using RenderModelPtr = std::shared_ptr<olmrender::RenderModel>;

struct RenderNotifier {
  std::function<void(int, RenderModelPtr&)> createRenderModel;
  std::function<void(int, double, double, double, double, int, bool)> updateUnit;
  std::function<void(int, int, RenderModelPtr&)> createCutsceneRenderModel;
  std::function<bool(int, double, double, double, double, std::shared_ptr<MultiviewRectInfo>&)>
      updateMultiview;
  std::function<void(int, double, double, double, double, int, double, double, double, double)>
      updateCutsceneUnit;
  std::function<void(int, int, double, double, double, std::shared_ptr<LottieUpdateInfo>&)>
      updateLottie;
  std::function<void(int, double, double, double, double, int&, int&, int&, int&)> updateCrop;
};

struct PlaneRenderNotifier {
  std::function<void(int, RenderModelPtr&)> clipRenderModelCallback;
  std::function<void(int, double, double, double, double)> frameUpdateCallback;
  // Optional: the dash-board picture of a unit (clip, source, progress,
  // repeat and media time; out width, height, RGBA bytes), true when one
  // is given; it goes to the model's overlay filter.
  std::function<bool(int, double, double, double, double, int&, int&, std::vector<uint8_t>&)> unitExtraCallback;
  std::function<void()> deinitCallback;  // optional
};

}  // namespace wek
