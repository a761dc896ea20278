/*
 * Reads a fixture twice: libavformat gives the samples and decoder contexts, then the engine's box
 * parser gives the tracks, detectors and statistics. The two halves are joined by index, stream i
 * with trak i, so both have to list the tracks in the same order. Load gives up at the first
 * failure, and the constructor turns that, or a thrown string, into ok() being false.
 */
#include "media_file.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "atom.h"
#include "atomfile.h"
#include "bufferedatom.h"
#include "codecstats.h"

namespace cvn::mp4repair::testing {

std::string FixtureDir() {
  static const std::string dir = std::string(SALVORA_TEST_TMP) + "/mp4repair_codecs";
  static std::once_flag made;
  std::call_once(made, [] {
    const std::string script =
        std::string(SALVORA_SOURCE_DIR) + "/deps/mp4repair/tests/codecs/make_fixtures.sh";
    // A script that fails ends the test program here, so a missing fixture folder never shows up
    // as a mere false ok().
    if (std::system(("'" + script + "' '" + dir + "'").c_str()) != 0) std::abort();
  });
  return dir;
}

MediaFile::MediaFile(const std::string& name) {
  try {
    ok_ = Load(FixtureDir() + "/" + name);
  } catch (const std::string&) {
    ok_ = false;
  }
}

MediaFile::~MediaFile() {
  // The codecs hold plain pointers to the contexts, so the tracks go first. A Track kept beyond
  // this object would point to a freed context.
  tracks.clear();
  for (AVCodecContext*& context : contexts_) avcodec_free_context(&context);
}

const MediaTrack* MediaFile::Find(const std::string& fourcc) const {
  for (const MediaTrack& t : tracks) {
    if (t.fourcc == fourcc) return &t;
  }
  return nullptr;
}

bool MediaFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A path that can't be opened ends here too, since its stream yields no bytes.
  if (bytes.empty()) return false;

  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return false;
  std::vector<std::vector<Sample>> samples(format->nb_streams);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    contexts_.push_back(context);
    avcodec_parameters_to_context(context, format->streams[i]->codecpar);
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    samples[size_t(packet->stream_index)].push_back(
        {packet->pos, packet->size, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);

  AtomFile file;
  if (!file.OpenRead(path)) return false;
  Atom root;
  while (!file.AtEnd()) {
    auto box = std::make_shared<Atom>();
    box->Parse(file);
    root.children.push_back(box);
  }
  const auto mdat = root.Find("mdat");
  if (!mdat) return false;
  BufferedAtom media(path);
  media.SetName("mdat");
  media.start = media.content_start = media.begin = mdat->start;

  const auto traks = root.FindAll("trak");
  // With unequal counts the pairing by index would hand a track the context and samples of
  // another, or run past the end.
  if (traks.size() != contexts_.size()) return false;
  for (size_t i = 0; i < traks.size(); ++i) {
    MediaTrack t;
    t.track = std::make_shared<Track>();
    t.track->codec = Codec::Parse(*traks[i]);
    if (!t.track->codec) return false;
    t.fourcc = t.track->codec->name;
    t.track->codec->context = contexts_[i];
    if (!t.track->Parse(traks[i])) return false;
    CodecStats::init(*t.track, media);
    t.samples = std::move(samples[i]);
    tracks.push_back(std::move(t));
  }
  return true;
}

}  // namespace cvn::mp4repair::testing
