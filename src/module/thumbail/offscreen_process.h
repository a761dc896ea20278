// Renders one picture of a footage item through a render model into an
// offscreen RGBA frame and writes it as the item's cover. Created for one
// task and called on the thumbnail thread, which owns the GL environment.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Kestrel {
class AppContext;
}

namespace olmrender {
class Asset;
class RenderModel;
}

namespace repair {

class OffscreenProcess {
 public:
  // `asset` is the first source file's; the photo renderer draws from it.
  OffscreenProcess(int width, int height, std::vector<std::string> sourcePaths, std::string outputPath,
                   std::shared_ptr<olmrender::Asset> asset)
      : width_(width),
        height_(height),
        sourcePaths_(std::move(sourcePaths)),
        outputPath_(std::move(outputPath)),
        asset_(std::move(asset)) {}
  virtual ~OffscreenProcess() = default;
  // Writes the cover file; the caller judges the outcome by the file's existence.
  virtual void Process(Kestrel::AppContext* appContext, const std::shared_ptr<olmrender::RenderModel>& model) = 0;

 protected:
  int width_;
  int height_;
  std::vector<std::string> sourcePaths_;
  std::string outputPath_;
  std::shared_ptr<olmrender::Asset> asset_;
};

// The first picture of a video (of each file of a dual-file recording),
// decoded in software by the frame exporter.
class VideoOffscreenProcess : public OffscreenProcess {
 public:
  using OffscreenProcess::OffscreenProcess;
  void Process(Kestrel::AppContext* appContext, const std::shared_ptr<olmrender::RenderModel>& model) override;
};

// One photo, rendered ten times (the mean time printed); the file type
// follows the output path's extension.
class ImageOffscreenProcess : public OffscreenProcess {
 public:
  using OffscreenProcess::OffscreenProcess;
  void Process(Kestrel::AppContext* appContext, const std::shared_ptr<olmrender::RenderModel>& model) override;
};

}  // namespace repair
