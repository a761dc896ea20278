// A small ring of acceleration buffers with one GPU fence each: a filter
// copies its rendered pass into the next free buffer every frame and takes
// back a filled one once the GPU has written it, so that with two buffers the
// read-back of one frame overlaps the rendering of the next.
#pragma once

#include <deque>
#include <memory>

#include "Resource/Id.h"

namespace Kestrel {
class AppContext;
class Gfx;
}  // namespace Kestrel

namespace olmrender {

class AccelerationBuffer;
class GPUSyncEvent;
class Graphics;

struct BufferItem {
  std::shared_ptr<AccelerationBuffer> buffer;
  std::shared_ptr<GPUSyncEvent> syncEvent;
  void* userData = nullptr;  // not owned; set by the last Blit
};

class AcclerationBufferQueue {
 public:
  struct Rect {
    int x0, y0, x1, y1;
  };

  explicit AcclerationBufferQueue(int capacity);
  ~AcclerationBufferQueue();
  AcclerationBufferQueue(const AcclerationBufferQueue&) = delete;
  AcclerationBufferQueue& operator=(const AcclerationBufferQueue&) = delete;

  // Buffer type 0 is the acceleration buffer's default (OPENGL). Padding mode
  // 0 copies by blit, 1 draws with repeat padding, 2 with mirror padding.
  bool Init(int width, int height, int usage, int bufferType, Kestrel::AppContext* appContext, int paddingMode);
  // Copies the texture (through its pass, or as a render target) into the
  // next free buffer; false when none is free.
  bool Blit(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, Kestrel::Gfx& gfx, bool flip,
            void* userData);
  // The oldest filled buffer once all are filled, after the GPU wrote it;
  // empty before.
  std::shared_ptr<BufferItem> AcquireFilled();
  bool Release(const std::shared_ptr<BufferItem>& item);
  // Returns every filled buffer to the free list without waiting.
  void Reset();
  int GetFreeCount() const { return static_cast<int>(free_.size()); }
  int GetCapacity() const { return capacity_; }

 private:
  bool BlitToNextBuffer(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, Kestrel::Gfx& gfx,
                        const Rect& src, const Rect& dst);

  int capacity_;
  std::deque<std::shared_ptr<BufferItem>> free_;
  std::deque<std::shared_ptr<BufferItem>> filled_;
  std::unique_ptr<Graphics> graphics_;
  int paddingMode_ = 0;
};

}  // namespace olmrender
