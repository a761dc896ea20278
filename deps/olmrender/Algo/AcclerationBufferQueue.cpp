/*
 * Recycles a fixed set of GPU buffers between a producer that draws into them and a consumer that
 * reads them. Init creates the buffers in free_. Blit draws into the front one and moves it to
 * filled_, AcquireFilled hands out the oldest, and Release puts it back. Each item's sync event is
 * submitted right after its draw and waited on before the item is handed out. The consumer
 * therefore receives images in drawing order, each with its GPU work awaited.
 */
#include "Algo/AcclerationBufferQueue.h"

#include <cstdlib>

#include <glm/vec2.hpp>

#include "Algo/AccelerationBuffer.h"
#include "Algo/BufferWrapperBase.h"
#include "Gfx/Gfx.h"
#include "Media/Graphics.h"
#include "Util/GPUSyncEvent.h"
#include "llog/llog.h"

namespace olmrender {

namespace {
constexpr int kBufferFormat = 13;
}

AcclerationBufferQueue::AcclerationBufferQueue(int capacity) : capacity_(capacity) {}

AcclerationBufferQueue::~AcclerationBufferQueue() {
  graphics_.reset();
  filled_.clear();
  free_.clear();
}

bool AcclerationBufferQueue::Init(int width, int height, int usage, int bufferType, Kestrel::AppContext* appContext,
                                  int paddingMode) {
  paddingMode_ = paddingMode;
  graphics_ = std::make_unique<Graphics>(appContext);
  for (int i = 0; i < capacity_; ++i) {
    auto item = std::make_shared<BufferItem>();
    item->syncEvent = std::make_shared<GPUSyncEvent>(false);
    // Type 0 leaves the choice to the buffer's shorter constructor, which takes OpenGL.
    item->buffer = bufferType == 0 ? std::make_shared<AccelerationBuffer>(width, height, usage, kBufferFormat)
                                   : std::make_shared<AccelerationBuffer>(width, height, usage, kBufferFormat,
                                                                          bufferType);
    if (!item->buffer->Init(appContext)) {
      LLOG(ERROR) << "AccelerationBuffer init failed." << " BufferType:" << bufferType;
      // Buffers made before the failure stay in free_.
      return false;
    }
    free_.push_back(std::move(item));
  }
  return true;
}

bool AcclerationBufferQueue::Blit(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass, Kestrel::Gfx& gfx,
                                  bool flip, void* userData) {
  // No buffer is free until the consumer releases one, so the image is not drawn and the caller
  // gets false.
  if (free_.empty()) return false;
  BufferItem& next = *free_.front();
  // Set while the item is still at the front of free_, the same item BlitToNextBuffer takes next.
  next.userData = userData;
  const int w = next.buffer->GetWidth();
  const int h = next.buffer->GetHeight();
  const CopySource source = ResolveCopySource(gfx, srcTexture, srcPass, w, h);
  // The flip swaps the two y edges: a 640 by 480 target becomes {0, 480, 640, 0}. It applies on
  // backend 0 only.
  const Rect dst = flip && gfx.QueryBackend() == 0 ? Rect{0, h, w, 0} : Rect{0, 0, w, h};
  return BlitToNextBuffer(srcTexture, source.pass, gfx, Rect{0, 0, source.width, source.height}, dst);
}

bool AcclerationBufferQueue::BlitToNextBuffer(const Kestrel::Id& srcTexture, const Kestrel::Id& srcPass,
                                              Kestrel::Gfx& gfx, const Rect& src, const Rect& dst) {
  if (free_.empty()) return false;
  std::shared_ptr<BufferItem> item = free_.front();
  free_.pop_front();
  AccelerationBuffer& buffer = *item->buffer;
  if (paddingMode_ == 0) {
    buffer.CopyFromPass(srcTexture, srcPass, false, src.x0, src.y0, src.x1, src.y1, dst.x0, dst.y0, dst.x1, dst.y1);
  } else {
    // A flipped rectangle has y1 below y0, so 0 - 480 must become a height of 480.
    const glm::vec2 imageSize(static_cast<float>(std::abs(src.x1 - src.x0)),
                              static_cast<float>(std::abs(src.y1 - src.y0)));
    const glm::vec2 targetSize(static_cast<float>(std::abs(dst.x1 - dst.x0)),
                               static_cast<float>(std::abs(dst.y1 - dst.y0)));
    gfx.BeginPass(buffer.GetPassID());
    if (paddingMode_ == 1) {
      graphics_->DrawQuadWithRepeatPadding(srcTexture, GraphicsDrawOptions{}, imageSize, targetSize);
    } else {
      graphics_->DrawQuadWithMirrorPadding(srcTexture, GraphicsDrawOptions{}, imageSize, targetSize);
    }
    gfx.EndPass();
  }
  // Has to follow the drawing commands, so that the wait in AcquireFilled covers them.
  item->syncEvent->SubmitDraw(&gfx);
  filled_.push_back(std::move(item));
  return true;
}

std::shared_ptr<BufferItem> AcclerationBufferQueue::AcquireFilled() {
  // Hands out an item only when every buffer is filled. With a capacity of 3, two blits still give
  // null and the third gives the first image, so the output runs two images behind. The next item
  // then needs a Release and another Blit.
  if (static_cast<int>(filled_.size()) != capacity_) return nullptr;
  std::shared_ptr<BufferItem> item = filled_.front();
  filled_.pop_front();
  item->syncEvent->Wait(-1);
  return item;
}

bool AcclerationBufferQueue::Release(const std::shared_ptr<BufferItem>& item) {
  // A null item, such as an empty answer from AcquireFilled, is ignored.
  if (item) free_.push_back(item);
  return true;
}

// Drops the waiting images but keeps their buffers for reuse. An item the consumer still holds is
// not touched and returns through Release.
void AcclerationBufferQueue::Reset() {
  while (!filled_.empty()) {
    free_.push_back(filled_.front());
    filled_.pop_front();
  }
}

}  // namespace olmrender
