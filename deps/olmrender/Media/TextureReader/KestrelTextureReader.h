// The reader that always works: reads back through the engine and converts
// to YUV on the GPU (a program packs the Y and UV planes into an RGBA target
// a quarter as wide, for widths that are a multiple of 4 and even heights)
// or on the CPU after an RGBA read-back (any other size): the size alone
// picks the road, so a frame's bytes never depend on the machine. RGBA
// frames are read back from the flipped copy of the pass.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Core/Containers/Buffer.h"
#include "Media/TextureReader/TextureReader.h"
#include "Resource/ResourceLabel.h"

struct AVFrame;

namespace olmrender {

class RgbToYuvConverter;

class KestrelTextureReader : public TextureReader {
 public:
  KestrelTextureReader() = default;
  ~KestrelTextureReader() override;
  KestrelTextureReader(const KestrelTextureReader&) = delete;
  KestrelTextureReader& operator=(const KestrelTextureReader&) = delete;

  // Stores the values and makes the RGBA target; 0.
  int Init(Kestrel::AppContext* appContext, int width, int height);

  int GetPreferredPixelFormat() const override;
  // nv12, yuv420p, yuvj420p, rgba.
  std::vector<int> GetSupportedPixelFormats() const override;
  // A sample without a frame gets an nv12 frame of the reader's size; a
  // frame without buffers gets the reader's size and buffers. A frame of
  // another size is a fatal check. False (logged) for a reader whose size
  // the GL gave no target and for a frame whose planes do not hold its rows.
  bool ReadFrame(std::shared_ptr<cvn::MediaSample>& sample, const Kestrel::Id* pass,
                 const ReadCallback& callback) override;

 private:
  struct ReadTarget {
    Kestrel::Id pass;
    Kestrel::Id texture;
    Kestrel::ResourceLabel label;
  };

  void SetupReadTarget(ReadTarget& target, int width, int height);
  void DestroyReadTarget(ReadTarget& target);
  // Whether the GL made the target's pass.
  bool Made(const ReadTarget& target);
  // Blits the pass (the default framebuffer when null) into the RGBA
  // target, upside down, so that the image's top row comes first.
  void BlitFlipped(const Kestrel::Id* pass);
  // The staging buffer with room for `bytes`; it only grows.
  uint8_t* Staging(int32_t bytes);
  void LogOnce(const char* text);

  bool ConvertDirectly(AVFrame* frame, const Kestrel::Id* pass);
  bool ConvertByGPU(AVFrame* frame, const Kestrel::Id* pass);
  bool ConvertByCPU(AVFrame* frame, const Kestrel::Id* pass);

  bool logged_ = false;
  int colorStandard_ = 2;  // 1 BT.709, 2 BT.601
  ReadTarget rgbaTarget_;
  ReadTarget yuvTarget_;
  struct Converters {
    std::shared_ptr<RgbToYuvConverter> videoRange;
    std::shared_ptr<RgbToYuvConverter> fullRange;
  };
  // BT.709, then BT.601; each pair made with the first frame of its standard.
  Converters converters_[2];
  Kestrel::Buffer staging_;  // raw memory: its byte count stays 0
};

}  // namespace olmrender
