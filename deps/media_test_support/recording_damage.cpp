/*
 * Makes a damaged copy of a recording by scanning its sample tables for places to cut or zero.
 * DamageRecording first drops everything from moov on, so each kind of damage loses the index; a
 * cut then moves the end further back, while the zeroed stretch keeps that end and blanks a range
 * instead. The scan of the tracks gathers the candidates for all kinds before the requested damage
 * is looked at.
 */
#include "recording_damage.h"

#include <algorithm>
#include <stdexcept>

#include "test_media.h"

namespace cvn::mp4repair::testing {

const char* RecordingDamageName(RecordingDamage damage) {
  switch (damage) {
    case RecordingDamage::kTruncated: return "Truncated";
    case RecordingDamage::kCutMidSample: return "CutMidSample";
    case RecordingDamage::kCutInLastAudioFrame: return "CutInLastAudioFrame";
    case RecordingDamage::kZeroedStretch: return "ZeroedStretch";
  }
  return "";
}

DamagedRecording DamageRecording(const std::vector<uint8_t>& original, const MovieTables& tables,
                                 const std::vector<bool>& raw, RecordingDamage damage,
                                 const std::string& path) {
  std::vector<uint8_t> bytes = original;
  const auto boxes = TopLevelBoxes(bytes);
  const Box* moov = FindBox(boxes, "moov");
  const Box* mdat = FindBox(boxes, "mdat");
  if (!moov || !mdat || moov->offset < mdat->offset) {
    throw std::runtime_error("the recording's index does not follow its media");
  }
  DamagedRecording file{moov->offset};
  int64_t cut_pos = 0, cut_size = 0, last_audio_begin = -1, last_audio_end = -1;
  // Where no sample lies in the last two fifths: the last one.
  int64_t any_pos = 0, any_size = 0;
  std::vector<int64_t> starts;
  for (size_t t = 0; t < tables.tracks.size(); ++t) {
    const auto& track = tables.tracks[t];
    const bool pcm = t < raw.size() && raw[t];
    for (size_t i = 0; i < track.sizes.size(); ++i) {
      if (pcm) continue;
      starts.push_back(track.positions[i]);
      if (track.positions[i] > any_pos) {
        any_pos = track.positions[i];
        any_size = track.sizes[i];
      }
      // Among samples that are not PCM, the largest one starting past three fifths of the way to
      // moov is chosen; on equal sizes the first found stays.
      if (track.positions[i] > moov->offset * 3 / 5 && track.sizes[i] > cut_size) {
        cut_pos = track.positions[i];
        cut_size = track.sizes[i];
      }
    }
    if (track.handler != "soun" || track.sizes.empty()) continue;
    // The last frame; of PCM, the last run of contiguous frames.
    size_t k = track.positions.size() - 1;
    while (pcm && k > 0 && track.positions[k - 1] + track.sizes[k - 1] == track.positions[k]) --k;
    const int64_t end = track.positions.back() + track.sizes.back();
    if (end > last_audio_end) {
      last_audio_begin = track.positions[k];
      last_audio_end = end;
    }
  }
  std::sort(starts.begin(), starts.end());
  if (cut_size == 0) {
    cut_pos = any_pos;
    cut_size = any_size;
  }
  if (damage == RecordingDamage::kCutMidSample) file.end = cut_pos + cut_size / 2;
  if (damage == RecordingDamage::kCutInLastAudioFrame && last_audio_end > 0) {
    // A third of the frame or run survives: for 1000 to 1300 the file ends at 1100. Without audio
    // samples the file ends at moov, as for kTruncated.
    file.end = last_audio_begin + (last_audio_end - last_audio_begin) / 3;
  }
  bytes.resize(size_t(file.end));
  if (damage == RecordingDamage::kZeroedStretch && !starts.empty()) {
    const int64_t middle = starts[starts.size() / 2];
    // The 4096-byte block holding the median sample start: 10000 gives 8192 to 12288. The lower
    // bound spares the first 8 bytes of mdat, and the upper one stops the fill at the end of the
    // shortened buffer.
    file.zero_begin = std::max<int64_t>(middle / 4096 * 4096, mdat->offset + 8);
    file.zero_end = std::min<int64_t>(file.zero_begin + 4096, file.end);
    std::fill(bytes.begin() + file.zero_begin, bytes.begin() + file.zero_end, 0);
  }
  WriteBytes(path, bytes);
  return file;
}

}  // namespace cvn::mp4repair::testing
