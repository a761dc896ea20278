/*
 * Presents one recording, held in one or more raw buffers, as a single run of gyro records. With
 * several file-backed segments the constructor first trims each buffer so that it starts after the
 * last record of the one before. Consume then walks the buffers in list order, so the order given
 * at construction must be the order of recording.
 */
#include "Stabilization/gyro_raw_data.h"

#include <optional>

#include "llog/llog.h"

namespace olmrender {

FixGyroData::FixGyroData(int gyroType, double timeOffsetMs, std::shared_ptr<RawDataBufferBase> buffer)
    : GyroRawData(gyroType, timeOffsetMs), streamBuffers_{std::move(buffer)} {}

FixGyroData::FixGyroData(int gyroType, std::vector<double> timeOffsetsMs,
                         std::vector<std::shared_ptr<RawDataBufferBase>> buffers)
    : GyroRawData(gyroType, std::move(timeOffsetsMs)), streamBuffers_(std::move(buffers)) {
  UpdateStreamBufOffset();
}

void FixGyroData::UpdateStreamBufOffset() {
  if (streamBuffers_.empty() || !streamBuffers_.front() || !streamBuffers_.front()->IsFileBacked()) {
    return;
  }
  std::optional<int64_t> last;
  for (const auto& buffer : streamBuffers_) {
    if (!buffer) continue;
    const uint64_t size = buffer->ElementSize();
    // The assets build gyro buffers of these two record sizes only.
    if (size != 56 && size != 20) CHECK(false) << "buffer has invaild gyro item";
    auto time = size == 56 ? SignedTime : UnsignedTime;
    std::vector<uint8_t> item(size);
    for (uint64_t i = 0; i < buffer->Count(); ++i) {
      if (!buffer->ReadItem(item.data(), i)) break;
      // Drops the overlap at a join: if the previous segment ended at 1000 and this one holds 980,
      // 1000 and 1020, the loop stops at i = 2 and the buffer is advanced by 2 * size bytes.
      if (last && time(item.data()) <= *last) continue;
      if (buffer->LastItem(item.data())) last = time(item.data());
      buffer->Advance(i * size);
      break;
    }
  }
}

bool FixGyroData::Consume(size_t batchSize, const GyroConsumer& consumer) {
  uint64_t batch = 0;
  bool result = false;
  for (const auto& buffer : streamBuffers_) {
    if (!buffer) {
      LLOG(ERROR) << "olmrender::FixGyroData::Consume: buffer is empty, please check resolve "
                     "sequence stabilizer is correct";
      return false;
    }
    const bool ok = buffer->Consume(batchSize, [&](const uint8_t* first, uint64_t count, bool& stop) {
      // The batch index runs on across buffers and does not restart at a segment join. stop is
      // passed to the current buffer alone; this loop does not read it.
      consumer(first, count, batch, stop);
      ++batch;
    });
    if (!ok) {
      LLOG(ERROR) << "olmrender::FixGyroData::Consume: input gyro data to stabilizer fail";
      return false;
    }
    result = true;
  }
  // Still false when the list holds no buffers.
  return result;
}

uint64_t FixGyroData::Size() const {
  uint64_t total = 0;
  for (const auto& buffer : streamBuffers_) {
    if (buffer) total += buffer->Count();
  }
  return total;
}

void FixGyroData::Interrupt() {
  for (const auto& buffer : streamBuffers_) {
    if (buffer) buffer->Interrupt();
  }
}

bool FixGyroData::IsFileBuffer() const {
  for (const auto& buffer : streamBuffers_) {
    if (buffer) return buffer->IsFileBacked();
  }
  return false;
}

}  // namespace olmrender
