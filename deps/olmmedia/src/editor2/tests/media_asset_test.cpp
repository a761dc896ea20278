// The media asset against what ffprobe sees in files the ffmpeg tool makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

extern "C" {
#include <libavutil/md5.h>
}

#include "box_bytes.h"
#include "meta_snapshot.h"
#include "editor2/MediaAsset.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;

// Four seconds give 100 video frames at 25 fps next to a mono tone. The trailing space is needed,
// since callers append their own options directly.
const char kSource[] =
    "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
    "-t 4 ";

// With -g 30 the key frames are frames 0, 30, 60 and 90, four in all, which later tests count on.
// The B-frames make presentation order differ from decoding order.
std::string H264Mp4() {
  return mt::Media(std::string(kSource) + "-c:v libx264 -bf 2 -g 30 -c:a aac -b:a 64k", "mp4");
}
// Key frames 5 s apart: a key packet's next key frame lies exactly at the end
// of the 5 s lookahead, the one after it beyond.
std::string H264FiveSecondGops() {
  // At 25 fps, -g 125 puts the key frames at 0, 5 and 10 s of the 11 s clip. -sc_threshold 0 keeps
  // the encoder from adding others at scene changes, which would spoil the exact 5 s distance.
  return mt::Media(
      "-f lavfi -i testsrc2=size=160x120:rate=25 -t 11 -c:v libx264 -bf 2 -g 125 -sc_threshold 0", "mp4");
}
// A key frame every 20 frames gives at least five in the clip, so the first packets have more than
// three key frames after them and the limit of three is put to use.
std::string HevcMov() {
  return mt::Media(std::string(kSource) + "-c:v libx265 -x265-params log-level=none:bframes=3:keyint=20:open-gop=0 "
                                          "-tag:v hvc1 -c:a aac",
                   "mov");
}
// In MJPEG each frame is a key frame and none is reordered, so the key-frame list and the full
// list have the same length.
std::string MjpegMov() {
  return mt::Media(std::string(kSource) + "-c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a aac", "mov");
}

// Builds the text form of the hash with the high half of each byte first: 0xA7 becomes "a7". The
// result has to match the tool's lowercase digits.
std::string Md5(const AVPacket& packet) {
  uint8_t digest[16];
  av_md5_sum(digest, packet.data, packet.size);
  static const char hex[] = "0123456789abcdef";
  std::string text = "MD5:";
  for (uint8_t b : digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// load the test goes on with an asset that has no tracks, so callers check what they need.
std::shared_ptr<MediaAsset> Loaded(const std::string& path) {
  auto asset = std::make_shared<MediaAsset>(path, 0);
  ErrorPtr error = asset->Load();
  EXPECT_EQ(error, nullptr) << (error ? error->description : "");
  return asset;
}

// The end of the file arrives as an error with the code AVERROR_EOF. Any other code fails the
// test, but it ends the loop as well, so a broken file cannot make it spin.
std::vector<MediaSamplePtr> ReadAll(MediaAsset& asset) {
  std::vector<MediaSamplePtr> samples;
  for (;;) {
    MediaSamplePtr sample;
    ErrorPtr error = asset.ReadPacket(sample);
    if (error) {
      EXPECT_EQ(error->code, AVERROR_EOF) << error->description;
      break;
    }
    samples.push_back(sample);
  }
  return samples;
}

struct FileCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::string (*make)();
  const char* bsf;  // the demuxer hands H.264 and HEVC out in Annex B
};

class MediaAssetFiles : public ::testing::TestWithParam<FileCase> {};

// Packets, their times and annotations against ffprobe's packet list.
TEST_P(MediaAssetFiles, PacketsMatchFfprobe) {
  const std::string path = GetParam().make();
  const std::vector<mt::Packet> expected = mt::Packets(path);
  const auto hashes = mt::FrameMd5(path, GetParam().bsf);
  // Packets of all streams come interleaved while the hashes are kept by stream, so the position
  // in the file cannot index them. This counts the packets already seen of each stream.
  std::map<int, size_t> perStream;
  auto asset = Loaded(path);
  const std::vector<MediaSamplePtr> samples = ReadAll(*asset);
  // Fatal, because the loop below indexes the expected list by sample number.
  ASSERT_EQ(samples.size(), expected.size());

  const MediaAssetTrackPtr video = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(video, nullptr);
  std::vector<int64_t> videoPts, keyPts;
  // Decoding times are kept next to the presentation times because the full lists checked at the
  // end are built from the former.
  std::vector<double> videoDtsMs;
  for (const mt::Packet& p : expected) {
    if (p.stream != video->streamIndex) continue;
    videoPts.push_back(p.pts);
    videoDtsMs.push_back(TimestampToMs(p.dts, video->timeBase));
    if (p.key) keyPts.push_back(p.pts);
  }
  EXPECT_EQ(video->keyframePts, keyPts);
  // Packets come in decoding order. With B-frames the presentation times may run 0, 3, 1, 2, and
  // the packet shown after 1 is then found by sorting, not by looking at the next packet.
  std::set<int64_t> sortedPts(videoPts.begin(), videoPts.end());

  for (size_t i = 0; i < samples.size(); ++i) {
    const AVPacket& packet = *samples[i]->GetPacket();
    const mt::Packet& want = expected[i];
    SCOPED_TRACE("packet " + std::to_string(i));
    ASSERT_EQ(packet.stream_index, want.stream);
    EXPECT_EQ(packet.pts, want.pts);
    EXPECT_EQ(packet.dts, want.dts);
    EXPECT_EQ((packet.flags & AV_PKT_FLAG_KEY) != 0, want.key);
    const mt::FramePacket& hash = hashes.at(want.stream).at(perStream[want.stream]++);
    EXPECT_EQ(packet.size, hash.size);
    EXPECT_EQ(Md5(packet), "MD5:" + hash.md5);
    const MediaSampleMetaPtr& meta = samples[i]->GetMeta();
    const AVRational tb = asset->GetTracks()[want.stream]->timeBase;
    EXPECT_DOUBLE_EQ(meta->srcTimeMs, TimestampToMs(want.pts, tb));
    EXPECT_EQ(meta->sampleTime.index, 0);
    // An audio packet has no next-video time at all. This differs from the last video packet,
    // which has one whose value is AV_NOPTS_VALUE.
    if (want.stream != video->streamIndex) {
      EXPECT_FALSE(GetNextVideoPacketTs(meta).has_value());
      continue;
    }
    // The next larger presentation time, none after the last.
    auto next = sortedPts.upper_bound(want.pts);
    EXPECT_EQ(GetNextVideoPacketTs(meta), next == sortedPts.end() ? AV_NOPTS_VALUE : *next);
    // Up to three following key frames within 5 s, and the key frame at or before.
    std::vector<int64_t> nextKeys;
    // Finds the first key frame strictly later than this packet, so a key packet is never listed
    // as its own successor.
    auto k = std::upper_bound(keyPts.begin(), keyPts.end(), want.pts);
    for (auto it = k; it != keyPts.end() && it - k < 3; ++it) {
      // A distance of exactly 5000 ms still counts. In the clip with 5 s groups, the packet at 0 s
      // lists the key frame at 5 s and stops at the one at 10 s.
      if (TimestampToMs(*it - want.pts, video->timeBase) > 5000.0) break;
      nextKeys.push_back(*it);
    }
    EXPECT_EQ(GetNextVideoKeyframes(meta), nextKeys);
    // A current key frame is expected only while a later one exists. With key frames at frames 0,
    // 30, 60 and 90, frame 70 gets 60, while frame 95 gets none, and so does frame 90 itself.
    int64_t current = AV_NOPTS_VALUE;
    if (k != keyPts.end()) {
      if (want.key) current = want.pts;
      else if (k != keyPts.begin()) current = *(k - 1);
    }
    EXPECT_EQ(GetMetaInt64(meta, kCurrentVideoKeyframePts), current);
  }

  // The full lists are the index's decoding times.
  const std::shared_ptr<PtsList> all = asset->GetFullVideoPtsList();
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->size(), videoDtsMs.size());
  // The list is expected in ascending decoding time, whatever order the packets were collected in.
  std::vector<double> dtsSorted = videoDtsMs;
  std::sort(dtsSorted.begin(), dtsSorted.end());
  for (size_t i = 0; i < all->size(); ++i) {
    EXPECT_DOUBLE_EQ((*all)[i].timeMs, dtsSorted[i]);
    EXPECT_DOUBLE_EQ((*all)[i].timelineMs, dtsSorted[i]);
  }
  // Compares the pointers and not the contents: a second call has to return the same list object.
  EXPECT_EQ(asset->GetFullVideoPtsList(), all);
  EXPECT_EQ(asset->GetFullVideoKeyframePtsList()->size(), keyPts.size());
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaAssetFiles,
                         ::testing::Values(FileCase{"H264Mp4", &H264Mp4, "h264_mp4toannexb"},
                                           FileCase{"H264FiveSecondGops", &H264FiveSecondGops,
                                                    "h264_mp4toannexb"},
                                           FileCase{"HevcMov", &HevcMov, "hevc_mp4toannexb"},
                                           FileCase{"MjpegMov", &MjpegMov, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Metas of released samples serve later packets: what consumers did to them
// never shows in a later packet's meta, and a meta still held elsewhere is
// left alone.
TEST(MediaAsset, PacketMetasDoNotDependOnWhatBecameOfEarlierOnes) {
  const std::string path = H264Mp4();
  std::vector<std::string> expected;
  {
    // ReadAll keeps all samples alive until the file is read, so no meta is released meanwhile and
    // none can be reused. These snapshots are therefore free of leftovers and serve as the
    // reference.
    auto asset = Loaded(path);
    for (const MediaSamplePtr& sample : ReadAll(*asset)) expected.push_back(Snapshot(*sample->GetMeta()));
  }
  ASSERT_GT(expected.size(), 100u);

  // In this pass each sample is dropped at the end of its turn, which lets its meta serve a later
  // packet.
  auto asset = Loaded(path);
  std::vector<MediaSampleMetaPtr> held;
  for (size_t i = 0;; ++i) {
    MediaSamplePtr sample;
    if (ErrorPtr error = asset->ReadPacket(sample)) {
      EXPECT_EQ(error->code, AVERROR_EOF) << error->description;
      EXPECT_EQ(i, expected.size());
      break;
    }
    ASSERT_LT(i, expected.size());
    ASSERT_EQ(Snapshot(*sample->GetMeta()), expected[i]) << "packet " << i;
    // Packets 0, 7, 14 and so on have their meta kept beyond the sample. The others are
    // overwritten just before release, so a field that is not reset would show up in a later
    // snapshot.
    if (i % 7 == 0) {
      held.push_back(sample->GetMeta());  // kept by someone else: not to be reused
    } else {
      Scribble(*sample->GetMeta(), static_cast<int>(i));
    }
  }
  // held[j] came from packet j * 7. After the whole file has been read it must still show that
  // packet's values.
  for (size_t j = 0; j < held.size(); ++j) EXPECT_EQ(Snapshot(*held[j]), expected[j * 7]) << "packet " << j * 7;
}

TEST(MediaAsset, TracksAndPlaylistOfAFile) {
  const std::string path = H264Mp4();
  auto asset = Loaded(path);
  ASSERT_EQ(asset->GetTracks().size(), 2u);
  const MediaAssetTrackPtr video = asset->GetTracksByMediaType(AVMEDIA_TYPE_VIDEO).at(0);
  const MediaAssetTrackPtr audio = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->width, 320);
  EXPECT_EQ(video->height, 240);
  EXPECT_EQ(video->codecId, AV_CODEC_ID_H264);
  // The rate is a fraction that need not be reduced, so the quotient is compared and not the two
  // parts.
  EXPECT_EQ(video->frameRate.num / video->frameRate.den, 25);
  EXPECT_EQ(video->colorRange, 0);  // undeclared
  EXPECT_EQ(video->rotate, 0.0);
  EXPECT_EQ(audio->sampleRate, 48000);
  EXPECT_EQ(audio->channels, 1);
  EXPECT_FALSE(video->extradata.empty());
  EXPECT_NE(video->codecParameters, nullptr);
  EXPECT_NEAR(asset->GetDuration(), 4000.0, 1.0);
  EXPECT_GT(asset->GetBitRate(), 0);
  // Key frames every 30 frames at 25 fps: 1.2 s apart.
  EXPECT_NEAR(video->gopDurationMs, -1.0, 1e-9);  // only four key frames in 4 s
  const EmPlaylistPtr playlist = asset->GetPlaylist();
  ASSERT_NE(playlist, nullptr);
  // A plain file also has a playlist, of one segment that covers its whole duration.
  ASSERT_EQ(playlist->segments_.size(), 1u);
  EXPECT_EQ(playlist->segments_[0].url, path);
  EXPECT_TRUE(playlist->segments_[0].isValid);
  EXPECT_DOUBLE_EQ(playlist->segments_[0].totalSrcDurationMs, asset->GetDuration());
}

// Groups of 25 frames at 25 fps last 1000 ms, and 7 s hold more than the five key frames needed. A
// file with four key frames reports -1 instead.
TEST(MediaAsset, GopDurationFromTheFifthKeyFrame) {
  const std::string path = mt::Media(
      "-f lavfi -i testsrc2=size=160x120:rate=25 -t 7 -c:v libx264 -g 25 -keyint_min 25", "mp4");
  auto asset = Loaded(path);
  EXPECT_NEAR(asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO)->gopDurationMs, 1000.0, 1e-6);
}

TEST(MediaAsset, SeekableTimeBackwardLandsOnVideoKeyFrame) {
  auto asset = Loaded(H264Mp4());
  const MediaAssetTrackPtr video = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO);
  const MediaAssetTrackPtr audio = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_AUDIO);
  // 2.5 s in the audio time base: the key frame at 2.4 s (frame 60), as a decoding time.
  const IdxTimestamp found = asset->FindSeekableTimeBackward(
      IdxTimestamp(audio->streamIndex, av_rescale_q(2500, {1, 1000}, audio->timeBase)));
  EXPECT_EQ(found.index, video->streamIndex);
  const std::shared_ptr<PtsList> keys = asset->GetFullVideoKeyframePtsList();
  // The key frames lie at 0, 1.2, 2.4 and 3.6 s, so the last one not after 2.5 s is entry 2.
  ASSERT_EQ(keys->size(), 4u);
  EXPECT_DOUBLE_EQ(TimestampToMs(found.ts, video->timeBase), (*keys)[2].timeMs);
  // A stream index equal to the track count is one past the last track. The answer is the pair -1
  // and AV_NOPTS_VALUE, not a clamped index.
  const IdxTimestamp none = asset->FindSeekableTimeBackward(
      IdxTimestamp(static_cast<int>(asset->GetTracks().size()), 0));
  EXPECT_EQ(none.index, -1);
  EXPECT_EQ(none.ts, AV_NOPTS_VALUE);
}

// The video's key packets in decoding order: what the index holds.
std::vector<int64_t> KeyDts(const std::vector<mt::Packet>& packets, int stream) {
  std::vector<int64_t> keys;
  for (const mt::Packet& p : packets)
    if (p.stream == stream && p.key) keys.push_back(p.dts);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Audio as stream 0, video as stream 1: every search lands in the video
// stream's index, at the last key entry at or before the time.
TEST(MediaAsset, SeekableTimeBackwardSearchesTheFirstIndexedVideoStream) {
  // Mapping the audio first makes it stream 0, so code that takes the first stream for the video
  // would fail here.
  const std::string path = mt::Media(std::string(kSource) + "-map 1:a -map 0:v -c:v libx264 -bf 2 -g 30 -c:a aac",
                                     "mp4");
  auto asset = Loaded(path);
  const MediaAssetTrackPtr video = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO);
  const MediaAssetTrackPtr audio = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(audio->streamIndex, 0);
  ASSERT_EQ(video->streamIndex, 1);
  const std::vector<int64_t> keys = KeyDts(mt::Packets(path), video->streamIndex);
  ASSERT_EQ(keys.size(), 4u);
  const int64_t none = AV_NOPTS_VALUE;
  const int streams = static_cast<int>(asset->GetTracks().size());
  // stream and ts go in, index and found must come out. The one tick added in the audio row keeps
  // rounding between the time bases from putting the time just before keys[2]. The row for zero
  // takes its expectation from keys[0], because B-frames can shift the first decoding time.
  const struct {
    const char* name;
    int stream;
    int64_t ts;
    int index;
    int64_t found;
  } cases[] = {
      {"video at a key entry", 1, keys[2], 1, keys[2]},
      {"video just before a key entry", 1, keys[2] - 1, 1, keys[1]},
      {"video before the first entry", 1, keys[0] - 1, -1, none},
      {"video past the end", 1, keys[3] * 10, 1, keys[3]},
      {"audio in its own time base", 0, av_rescale_q(keys[2], video->timeBase, audio->timeBase) + 1, 1, keys[2]},
      {"audio at zero", 0, 0, keys[0] <= 0 ? 1 : -1, keys[0] <= 0 ? keys[0] : none},
      {"a negative stream index", -1, 0, -1, none},
      {"the stream count", streams, 0, -1, none},
  };
  for (const auto& c : cases) {
    const IdxTimestamp got = asset->FindSeekableTimeBackward(IdxTimestamp(c.stream, c.ts));
    EXPECT_EQ(got.index, c.index) << c.name;
    EXPECT_EQ(got.ts, c.found) << c.name;
  }
  // Before Load there is no index to search, so even a valid stream and time give the empty
  // answer.
  auto unloaded = std::make_shared<MediaAsset>(path, 0);
  const IdxTimestamp got = unloaded->FindSeekableTimeBackward(IdxTimestamp(1, keys[1]));
  EXPECT_EQ(got.index, -1);
  EXPECT_EQ(got.ts, none);
}

// The key-frame list is the full list's entries of key index entries, in
// the same order; both are the video stream's, not the audio's before it.
TEST(MediaAsset, FullListsHoldTheVideoIndexInOrder) {
  const std::string path = mt::Media(std::string(kSource) + "-map 1:a -map 0:v -c:v libx264 -bf 2 -g 30 -c:a aac",
                                     "mp4");
  const std::vector<mt::Packet> packets = mt::Packets(path);
  auto asset = Loaded(path);
  const MediaAssetTrackPtr video = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO);
  std::vector<int64_t> all;
  for (const mt::Packet& p : packets)
    if (p.stream == video->streamIndex) all.push_back(p.dts);
  std::sort(all.begin(), all.end());
  const std::vector<int64_t> keys = KeyDts(packets, video->streamIndex);

  const std::shared_ptr<PtsList> keyList = asset->GetFullVideoKeyframePtsList();
  const std::shared_ptr<PtsList> fullList = asset->GetFullVideoPtsList();
  ASSERT_NE(fullList, nullptr);
  ASSERT_NE(keyList, nullptr);
  ASSERT_EQ(fullList->size(), all.size());
  ASSERT_EQ(keyList->size(), keys.size());
  for (size_t i = 0; i < all.size(); ++i) {
    // The index is 0 although the video is stream 1 in this file, so it must not be read as a
    // stream index.
    EXPECT_EQ((*fullList)[i].index, 0);
    EXPECT_DOUBLE_EQ((*fullList)[i].timeMs, TimestampToMs(all[i], video->timeBase)) << i;
    EXPECT_DOUBLE_EQ((*fullList)[i].timelineMs, (*fullList)[i].timeMs) << i;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ((*keyList)[i].index, 0);
    EXPECT_DOUBLE_EQ((*keyList)[i].timeMs, TimestampToMs(keys[i], video->timeBase)) << i;
    EXPECT_DOUBLE_EQ((*keyList)[i].timelineMs, (*keyList)[i].timeMs) << i;
  }
  // Built once with the full list and shared from then on.
  EXPECT_EQ(asset->GetFullVideoKeyframePtsList(), keyList);
  EXPECT_EQ(asset->GetFullVideoPtsList(), fullList);
}

// Going backward from 2.5 s lands on the key frame at 2.4 s. Audio packets may come first after
// the seek and are passed over until the first video packet.
TEST(MediaAsset, SeekThenReadStartsAtAKeyFrame) {
  auto asset = Loaded(H264Mp4());
  const MediaAssetTrackPtr video = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(asset->Seek(video->streamIndex, av_rescale_q(2500, {1, 1000}, video->timeBase),
                        AVSEEK_FLAG_BACKWARD),
            nullptr);
  for (;;) {
    MediaSamplePtr sample;
    // Running into the end of the file fails here, so the loop ends even when no video packet
    // follows the seek.
    ASSERT_EQ(asset->ReadPacket(sample), nullptr);
    if (sample->GetPacket()->stream_index != video->streamIndex) continue;
    EXPECT_TRUE(sample->GetPacket()->flags & AV_PKT_FLAG_KEY);
    // A key packet names itself as its current key frame. This holds because another key frame
    // follows at 3.6 s.
    EXPECT_EQ(GetMetaInt64(sample->GetMeta(), kCurrentVideoKeyframePts), sample->GetPacket()->pts);
    break;
  }
}

TEST(MediaAsset, LoadFailures) {
  // The interrupt is set before Load begins, and Load still has to notice it. That failure carries
  // the asset's own domain, whereas a file that cannot be opened carries the FFmpeg one, with the
  // failed step in the description.
  auto interrupted = std::make_shared<MediaAsset>(H264Mp4(), 0);
  interrupted->Interrupt();
  ErrorPtr error = interrupted->Load();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, -57030003);
  EXPECT_STREQ(error->domain, "com.corvana.dyr.MediaAsset");
  EXPECT_EQ(error->description, "load interrupted");
  EXPECT_TRUE(interrupted->GetTracks().empty());

  auto missing = std::make_shared<MediaAsset>(mt::TestDir() + "/no-such-file.mp4", 0);
  error = missing->Load();
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->domain, "com.corvana.dyr.avmedia");
  EXPECT_NE(error->description.find("(open demuxer)"), std::string::npos) << error->description;
  EXPECT_EQ(missing->GetDuration(), 0.0);
  auto unloaded = std::make_shared<MediaAsset>(H264Mp4(), 0);
  // An asset that was not loaded gives null, while a loaded file without video gives an empty
  // list. Callers have to tell the two apart.
  EXPECT_EQ(unloaded->GetFullVideoPtsList(), nullptr);
  EXPECT_EQ(unloaded->GetFullVideoKeyframePtsList(), nullptr);
}

// The buffering request comes before Load, which must accept it for a local file and still deliver
// all packets.
TEST(MediaAsset, LocalFileDropsBufferingBeforeOpening) {
  auto asset = std::make_shared<MediaAsset>(H264Mp4(), 0);
  asset->EnableBuffering(1 << 20, 1 << 16);
  ASSERT_EQ(asset->Load(), nullptr);
  EXPECT_EQ(ReadAll(*asset).size(), mt::Packets(H264Mp4()).size());
}

// The tkhd matrix of the first trak, rewritten in place.
void SetMatrix(const std::string& path, int32_t a, int32_t b, int32_t c, int32_t d) {
  // The file is patched in memory and written back with the same length, so no box size or sample
  // offset needs to change.
  std::vector<uint8_t> bytes = mt::ReadBytes(path);
  const auto top = mt::TopLevelBoxes(bytes);
  const mt::Box* moov = mt::FindBox(top, "moov");
  ASSERT_NE(moov, nullptr);
  const auto traks = mt::ChildBoxes(bytes, moov, "trak");
  ASSERT_FALSE(traks.empty());
  const auto tkhd = mt::ChildBoxes(bytes, &traks[0], "tkhd");
  ASSERT_EQ(tkhd.size(), 1u);
  // The version byte follows the 8-byte box header. Version 1 has wider time fields, which would
  // move the matrix away from the offset used below.
  ASSERT_EQ(bytes[tkhd[0].offset + 8], 0);  // version 0
  // 48 is 8 bytes of header, 4 of version and flags, 20 of times, track id and duration, 8
  // reserved, and 8 for layer, group, volume and padding.
  const int64_t matrix = tkhd[0].offset + 48;
  // Box fields are big-endian, so the highest byte goes first: 65536 is stored as 00 01 00 00.
  auto put = [&](int64_t at, int32_t v) {
    for (int s = 0; s < 4; ++s) bytes[at + s] = uint8_t(uint32_t(v) >> (24 - 8 * s));
  };
  // The entries are 16.16 fixed point, so 1 is written as 65536. The matrix is stored in rows of
  // three, which puts c and d at 12 and 16; the third column at 8 is left as it was.
  put(matrix, a * 65536);
  put(matrix + 4, b * 65536);
  put(matrix + 12, c * 65536);
  put(matrix + 16, d * 65536);
  mt::WriteBytes(path, bytes);
}

TEST(MediaAsset, RotationFromTheDisplayMatrix) {
  const std::string source =
      mt::Media("-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx264", "mp4");
  // Angles are expected from 0 up to 360, so a quarter turn the other way reads 270 and not -90.
  const struct {
    int a, b, c, d;
    double rotate;
  } cases[] = {{1, 0, 0, 1, 0.0}, {0, 1, -1, 0, 90.0}, {-1, 0, 0, -1, 180.0}, {0, -1, 1, 0, 270.0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.rotate);
    const std::string path = mt::Derived(source, "matrix" + std::to_string(int(row.rotate)),
                                         [&](const std::string& p) { SetMatrix(p, row.a, row.b, row.c, row.d); });
    auto asset = Loaded(path);
    EXPECT_DOUBLE_EQ(asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO)->rotate, row.rotate);
  }
}

// Merging four copies of the mono tone gives the four channels expected below. The cycle tag
// deliberately holds text that is not a number.
TEST(MediaAsset, StreamMetadataAndSideData) {
  const std::string path = mt::Media(
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 "
      "-filter_complex \"[1:a][1:a][1:a][1:a]amerge=inputs=4[a]\" -map 0:v -map \"[a]\" "
      "-c:v libx264 -color_range pc -colorspace bt709 -c:a aac "
      "-metadata:s:v cycle=notanumber -metadata:s:a spatial_audio=1 -movflags use_metadata_tags",
      "mov");
  auto asset = Loaded(path);
  const MediaAssetTrackPtr video = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO);
  const MediaAssetTrackPtr audio = asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->colorRange, AVCOL_RANGE_JPEG);
  EXPECT_EQ(video->colorSpace, AVCOL_SPC_BT709);
  EXPECT_EQ(video->cycle, 0);
  EXPECT_EQ(audio->channels, 4);
  // The test does not depend on the muxer keeping custom stream tags, but it wants both kept or
  // both lost. The spatial flag is checked only if its tag reached the file.
  EXPECT_EQ(video->metadata.count("cycle"), audio->metadata.count("spatial_audio"));
  if (audio->metadata.count("spatial_audio")) EXPECT_TRUE(audio->spatialAudio);
}

TEST(MediaAsset, DurationOfAnAudioOnlyFile) {
  auto asset = Loaded(mt::Media("-f lavfi -i sine=sample_rate=48000 -t 2 -c:a aac", "mp4"));
  EXPECT_EQ(asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO), nullptr);
  // The tolerance is wider than one AAC frame, which is 1024 / 48000 s or about 21 ms, since the
  // encoded length need not be exactly 2 s.
  EXPECT_NEAR(asset->GetDuration(), 2000.0, 30.0);
  EXPECT_EQ(asset->GetFullVideoPtsList()->size(), 0u);
}

}  // namespace
}  // namespace cvn
