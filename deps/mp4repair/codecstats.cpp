#include "codecstats.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "bufferedatom.h"
#include "endian.h"
#include "llog/llog.h"
#include "track.h"

namespace cvn::mp4repair {

namespace {

constexpr int32_t kMinPcmChunk = 128;
// Constant samples this small (typically PCM frames) are looked at once per chunk.
constexpr int32_t kSmallSample = 80;
constexpr int64_t kReadAhead = 65536;
// Share of a track's listed sizes (from the first of that size on: records
// of other sizes may open the track) one size must have to be the track's
// usual size, and the fewest samples that tell (a short reference of
// second-long chunks holds three descriptors).
constexpr double kUsualShare = 0.8;
constexpr size_t kUsualSamples = 3;
// Samples that must count up one by one for a track to number its samples.
constexpr size_t kCountedSamples = 3;

int32_t CommonChunkSize(const std::vector<Track::Chunk>& chunks, bool pcm) {
  int32_t size = chunks.front().size;
  for (size_t i = 0; i + 1 < chunks.size(); ++i) {
    if (chunks[i].size != size) {
      size = 0;
      break;
    }
  }
  if (size != 0 || !pcm) return size;
  int32_t g = 0;
  for (size_t i = 0; i + 1 < chunks.size(); ++i) g = std::gcd(g, chunks[i].size);
  return g >= kMinPcmChunk ? g : 0;
}

// The 8 bytes at `p`; reads ahead so that a walk through a chunk reuses the window.
const uint8_t* Beginning(BufferedAtom& mdat, int64_t p) {
  const int64_t size = mdat.ContentSize();
  if (p >= 0 && p + 8 <= size) return mdat.GetData(p, std::min(size - p, kReadAhead));
  return mdat.GetData(p, 8);
}

// Whether a unit of the `size` bytes at `p`, read as NAL units with 4-byte
// lengths, ends with three zero bytes; false once a length leaves the sample.
bool UnitEndsWithZeros(BufferedAtom& mdat, int64_t p, int64_t size) {
  if (p < 0 || size < 4 || p + size > mdat.ContentSize()) return false;
  const int64_t end = p + size;
  for (int64_t q = p; end - q >= 4;) {
    const uint32_t n = ReadBigEndian32(mdat.GetData(q, 4));
    q += 4;
    if (n > uint64_t(end - q)) return false;
    q += n;
    if (n < 3) continue;
    const uint8_t* tail = mdat.GetData(q - 3, 3);
    if (tail[0] == 0 && tail[1] == 0 && tail[2] == 0) return true;
  }
  return false;
}

int32_t UsualSize(const Track& track) {
  if (track.codec->pcm) return 0;
  if (track.default_size != 0) return track.default_size;
  if (track.sizes.size() < kUsualSamples) return 0;
  std::map<int32_t, size_t> counts;
  for (int32_t size : track.sizes) ++counts[size];
  const auto usual = std::max_element(counts.begin(), counts.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
  const size_t from = size_t(std::find(track.sizes.begin(), track.sizes.end(), usual->first) -
                             track.sizes.begin());
  const size_t listed = track.sizes.size() - from;
  return listed >= kUsualSamples && double(usual->second) >= kUsualShare * double(listed)
             ? usual->first
             : 0;
}

}  // namespace

void CodecStats::init(Track& track, BufferedAtom& mdat_buffer) {
  if (track.chunks.empty() || !track.codec) return;
  CodecStats& stats = track.codec->stats;
  stats.chunk_size = CommonChunkSize(track.chunks, track.codec->pcm);
  stats.samples = track.nsamples;
  stats.usual_size = UsualSize(track);
  stats.duration = track.duration;
  stats.largest_sample = track.default_size != 0 ? track.SampleBytes() : 0;
  for (int32_t size : track.sizes) {
    stats.largest_sample = std::max<int64_t>(stats.largest_sample, size);
  }

  const bool measured = track.default_size == 0 && track.codec->MeasuresByReference();
  const float weight = float(1048576 / int64_t(track.chunks.size()));
  std::vector<int32_t> counts;
  for (const Track::Chunk& chunk : track.chunks) {
    int64_t p = chunk.offset - mdat_buffer.content_start;
    for (int32_t i = 0; i < chunk.nsamples; ++i) {
      const int64_t sample = int64_t(chunk.first_sample) + i;
      // A table shorter than the chunks claim: no size, no sample.
      if (track.default_size == 0 && (sample < 0 || sample >= int64_t(track.sizes.size()))) break;
      const uint8_t* bytes = Beginning(mdat_buffer, p);
      const int64_t k8 = int64_t(ReadBigEndian64(bytes));
      const int32_t k4 = int32_t(ReadBigEndian32(bytes));
      auto eight = stats.beginnings8.find(k8);
      if (eight != stats.beginnings8.end()) {
        eight->second += weight;
      } else {
        stats.beginnings8.emplace(k8, 1.0f);
      }
      stats.beginnings4[k4] += weight;
      counts.push_back(k4);
      const int64_t bytes_of_sample = track.default_size != 0 ? track.default_size : track.sizes[size_t(sample)];
      const int64_t readable = std::min({mdat_buffer.ContentSize() - p, kReadAhead, bytes_of_sample});
      if (readable > 0) track.codec->LearnSample(bytes, int32_t(readable));
      if (measured) {
        const int32_t size = track.sizes[size_t(sample)];
        const auto known = stats.sizes8.emplace(k8, size);
        if (!known.second && known.first->second != size) known.first->second = 0;
      }

      if (track.default_size == 0 && !track.codec->pcm && !stats.nal_zero_tails) {
        stats.nal_zero_tails = UnitEndsWithZeros(mdat_buffer, p, track.sizes[size_t(sample)]);
      }
      if (track.default_size != 0) {
        if (track.default_size <= kSmallSample) break;
        p += track.default_size;
      } else {
        p += track.sizes[size_t(sample)];
      }
    }
  }
  stats.running_count = counts.size() >= kCountedSamples && int64_t(counts.size()) == stats.samples;
  for (size_t i = 1; stats.running_count && i < counts.size(); ++i) {
    stats.running_count = int64_t(counts[i]) == int64_t(counts[i - 1]) + 1;
  }
  stats.last_count = stats.running_count ? counts.back() : 0;
  stats.count_limit = stats.last_count;
  stats.media_bytes = mdat_buffer.ContentSize();
  LLOG(WARNING) << "Beginnings: " << track.type << " track, " << stats.beginnings4.size()
                << " of its samples' first 4 bytes, " << stats.beginnings8.size() << " of their first 8";
}

}  // namespace cvn::mp4repair
