// av_toolbox_bench [work folder]
// Makes (once) a 1080p H.264 + AAC recording with the ffmpeg tool and prints
// medians of five runs each:
//  - demuxing to Annex B packets: our demuxer against
//    `ffmpeg -i F -map 0 -c copy -bsf:v h264_mp4toannexb -f null -`;
//  - remuxing to MP4: our demuxer and muxer against `ffmpeg -i F -map 0 -c copy`;
//  - the movie-box edit (parse, edit, write) on the output's movie box, and
//    its share of our remux.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/box_walker.h"
#include "av_toolbox/mov_box_tree.h"
#include "av_toolbox/mov_writer_edit.h"
#include "av_toolbox/muxer.h"
#include "av_toolbox/stream_util.h"
#include "bench_recording.h"
#include "llog/llog.h"

namespace {

// Each packet is read and dropped, so the time covers opening and reading with no output work. Any
// non-zero result from NextPacket ends the loop.
void Demux(const std::string& path) {
  cvn::AVDemuxer demuxer(path);
  if (demuxer.Open(nullptr, nullptr) != 0) std::exit(1);
  std::shared_ptr<cvn::OLMPacket> packet;
  while (demuxer.NextPacket(&packet) == 0) {
  }
}

// Output streams are created in the demuxer's order, so a packet's stream_index names the same
// stream on both sides and needs no mapping.
void Remux(const std::string& in, const std::string& out) {
  cvn::AVDemuxer demuxer(in);
  if (demuxer.Open(nullptr, nullptr) != 0) std::exit(1);
  cvn::Muxer muxer(cvn::NewOutputAVFormatContext("mp4", out));
  for (unsigned i = 0; i < demuxer.GetStreamCount(); ++i) {
    auto stream = muxer.NewStream();
    avcodec_parameters_copy(stream->codecpar, demuxer.GetStream(i)->codecpar);
    // The source container's tag may not be valid in MP4; zero leaves the choice to the muxer.
    stream->codecpar->codec_tag = 0;
    stream->time_base = demuxer.GetStream(i)->time_base;
  }
  // The same spatial audio, equirectangular and mono marks are set in main's movie-box edit, so
  // that edit can be compared with this remux.
  muxer.set_spatial_audio(muxer.GetStreamByType(AVMEDIA_TYPE_AUDIO));
  muxer.set_panorama_video_metadata(muxer.GetStreamByType(AVMEDIA_TYPE_VIDEO), "equirectangular", "mono");
  if (muxer.Open(nullptr) != 0) std::exit(1);
  std::shared_ptr<cvn::OLMPacket> packet;
  while (demuxer.NextPacket(&packet) == 0) {
    // Packet times are still counted in the source stream's time base, so that base goes along
    // with each packet.
    muxer.WritePacket(packet, demuxer.GetStream(packet->stream_index)->time_base);
  }
  muxer.Close();
}

// Loads the whole file and copies out its top-level "moov" box. The result is empty when the file
// cannot be opened, is read short or has no such box.
std::vector<uint8_t> MovieBox(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> bytes;
  if (file == nullptr) return bytes;
  std::fseek(file, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
  std::fclose(file);
  cvn::MemoryBoxSource source(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::vector<uint8_t> moov;
  cvn::WalkBoxes(source, 0, source.Size(), [&](const cvn::BoxHeader& box) {
    if (box.type == cvn::FourCC("moov")) {
      moov.assign(bytes.begin() + box.offset, bytes.begin() + box.end());
      return 1;
    }
    return 0;
  });
  return moov;
}

}  // namespace

int main(int argc, char** argv) {
  // Keeps lesser log lines from mixing with the printed results.
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR;
  const std::string dir = argc > 1 ? argv[1] : "/tmp/av_toolbox_bench";
  std::system(("mkdir -p '" + dir + "'").c_str());
  const std::string source = bench::Recording(dir);
  if (source.empty()) return 1;
  const std::string ours = dir + "/ours.mp4";
  const std::string theirs = dir + "/theirs.mp4";
  Demux(source);  // into the page cache
  const double demux = bench::Median([&] { Demux(source); });
  const double ffDemux = bench::Median([&] {
    std::system(("ffmpeg -nostdin -v error -i '" + source +
                 "' -map 0 -c copy -bsf:v h264_mp4toannexb -f null -").c_str());
  });
  const double mux = bench::Median([&] { Remux(source, ours); });
  const double ffMux = bench::Median([&] {
    std::system(("ffmpeg -nostdin -v error -y -i '" + source + "' -map 0 -c copy '" + theirs + "'").c_str());
  });
  // Needs the output of the timed Remux runs above, which leave ours.mp4 in the folder.
  const std::vector<uint8_t> moov = MovieBox(ours);
  cvn::MovWriterEdit edit;
  // Track 0 is video and track 1 audio because the recording is made from the video input first,
  // and Remux keeps that order.
  edit.tracks.resize(2);
  edit.tracks[0].type = AVMEDIA_TYPE_VIDEO;
  edit.tracks[0].hasSpherical = true;
  edit.tracks[0].sphericalMapping = "equirectangular";
  edit.tracks[0].stereo3d = "mono";
  edit.tracks[1].type = AVMEDIA_TYPE_AUDIO;
  edit.tracks[1].spatialAudio = true;
  // One edit is too short to time well, so each timed run does 100 and the median is divided by
  // 100. The boxes are parsed anew each round because EditMovie changes them in place.
  const double editTime = bench::Median([&] {
    for (int i = 0; i < 100; ++i) {
      std::vector<cvn::MovBox> boxes;
      cvn::ParseMovBoxes(moov.data(), moov.size(), &boxes);
      cvn::EditMovie(&boxes, edit);
      std::vector<uint8_t> out;
      cvn::WriteMovBoxes(boxes, &out);
    }
  }) / 100;
  // A ratio below 1 means our code was faster. For the edit, 0.0005 s against a remux of 0.25 s
  // would print 0.500 ms and 0.200%.
  std::printf("recording: %s\n", source.c_str());
  std::printf("demux (Annex B): ours %.3f s, ffmpeg -c copy -bsf -f null %.3f s, ratio %.2f\n", demux,
              ffDemux, demux / ffDemux);
  std::printf("remux to mp4:    ours %.3f s, ffmpeg -c copy %.3f s, ratio %.2f\n", mux, ffMux, mux / ffMux);
  std::printf("movie-box edit:  %.3f ms for %zu bytes, %.3f%% of our remux\n", editTime * 1000,
              moov.size(), 100 * editTime / mux);
  return 0;
}
