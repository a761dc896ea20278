// Healthy recordings in every form FFmpeg writes them serve as references:
// index first or last, MP4 or QuickTime, 64-bit chunk offsets, edit lists,
// text in the user data, data tracks whose format the QuickTime muxer has
// no sample entry for. Each repairs a copy of the recording that lost its
// index, every picture and sound frame back; one whose index lists no
// sample is refused with its reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>

#include "generated_layout.h"
#include "mp4.h"
#include "quiet_log.h"
#include "repair_oracle.h"
#include "sample_tables.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

using testing::Bytes;

uint64_t ReadBe(const Bytes& bytes, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | bytes.at(at + size_t(i));
  return v;
}

void PutBe(Bytes& out, uint64_t value, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

bool IsContainer(const std::string& type) {
  for (const char* c : {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf"}) {
    if (type == c) return true;
  }
  return false;
}

// The boxes of [begin, end) with every stco turned into a co64 whose offsets
// grow by `shift`, as FFmpeg writes the tables of a file past 4 GiB.
Bytes WidenOffsets(const Bytes& bytes, size_t begin, size_t end, int64_t shift) {
  Bytes out;
  for (size_t at = begin; at + 8 <= end;) {
    const size_t size = size_t(ReadBe(bytes, at, 4));
    if (size < 8 || at + size > end) throw std::runtime_error("box past its parent");
    const std::string type(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8);
    Bytes content;
    std::string written = type;
    if (IsContainer(type)) {
      content = WidenOffsets(bytes, at + 8, at + size, shift);
    } else if (type == "stco") {
      written = "co64";
      content.assign(bytes.begin() + long(at) + 8, bytes.begin() + long(at) + 16);
      const uint64_t n = ReadBe(bytes, at + 12, 4);
      for (uint64_t i = 0; i < n; ++i) PutBe(content, ReadBe(bytes, at + 16 + 4 * i, 4) + shift, 8);
    } else {
      content.assign(bytes.begin() + long(at) + 8, bytes.begin() + long(at + size));
    }
    PutBe(out, content.size() + 8, 4);
    out.insert(out.end(), written.begin(), written.end());
    out.insert(out.end(), content.begin(), content.end());
    at += size;
  }
  return out;
}

// The file with 64-bit chunk offsets; its media data moves when the index
// comes first.
void WithWideOffsets(const std::string& path) {
  Bytes bytes = testing::ReadBytes(path);
  const auto boxes = testing::TopLevelBoxes(bytes);
  const testing::Box* moov = testing::FindBox(boxes, "moov");
  const testing::Box* mdat = testing::FindBox(boxes, "mdat");
  if (!moov || !mdat) throw std::runtime_error("no moov or mdat in " + path);
  const size_t begin = size_t(moov->offset);
  const size_t end = size_t(moov->offset + moov->size);
  Bytes moov_bytes = WidenOffsets(bytes, begin, end, 0);
  if (moov->offset < mdat->offset) {
    moov_bytes = WidenOffsets(bytes, begin, end, int64_t(moov_bytes.size()) - moov->size);
  }
  Bytes out(bytes.begin(), bytes.begin() + long(begin));
  out.insert(out.end(), moov_bytes.begin(), moov_bytes.end());
  out.insert(out.end(), bytes.begin() + long(end), bytes.end());
  testing::WriteBytes(path, out);
}

void CutAtIndex(const std::string& path) {
  Bytes bytes = testing::ReadBytes(path);
  const testing::Box* moov = testing::FindBox(testing::TopLevelBoxes(bytes), "moov");
  if (!moov) throw std::runtime_error("no moov in " + path);
  bytes.resize(size_t(moov->offset));
  testing::WriteBytes(path, bytes);
}

// Two seconds of pictures coded out of order (an edit list shows the
// first), AAC and a timecode track, index last.
std::string Recorded() {
  return testing::Media(
      "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-t 2 -pix_fmt yuv420p -c:v libx264 -bf 2 -g 25 -c:a aac -timecode 01:00:00:00",
      "mp4");
}

// The action cameras' layout: beside the pictures and sound a timecode, a
// telemetry and a descriptor track.
std::string CameraRecorded() {
  return testing::Derived(Recorded(), "camera layout", [](const std::string& path) {
    testing::WriteBytes(path, testing::WriteLayout(testing::CameraPlan(), testing::kOriginalSpan).File());
  });
}

// FFmpeg's MP4 muxer takes the pictures and the sound alone (it has no
// sample entry for the data tracks); the QuickTime muxer takes them all.
std::string Copied(const std::string& source, const std::string& options, const std::string& extension) {
  const std::string streams = extension == "mov" ? "-map 0" : "-map 0:v -map 0:a";
  return testing::Media("-i '" + source + "' " + streams + " -c copy " + options, extension);
}

struct Form {
  const char* name;
  std::function<std::string()> source;
  // Of the copy FFmpeg writes; null: the source itself.
  const char* options;
  const char* extension;
  bool wide_offsets;
};

const Form kForms[] = {
    {"Mp4IndexLast", Recorded, "", "mp4", false},
    {"Mp4IndexFirst", Recorded, "-movflags faststart", "mp4", false},
    {"Mp4WideOffsets", Recorded, "", "mp4", true},
    {"Mp4WideOffsetsIndexFirst", Recorded, "-movflags faststart", "mp4", true},
    {"Mp4UserDataText", Recorded, "-metadata title='A title' -metadata comment='Some text'", "mp4",
     false},
    {"Mp4MetadataKeys", Recorded, "-metadata title='A title' -movflags use_metadata_tags", "mp4",
     false},
    {"MovIndexLast", Recorded, "", "mov", false},
    {"MovIndexFirst", Recorded, "-movflags faststart", "mov", false},
    {"MovWideOffsets", Recorded, "", "mov", true},
    {"MovUserDataText", Recorded, "-metadata title='A title' -metadata comment='Some text'", "mov",
     false},
    {"CameraMp4", CameraRecorded, nullptr, "mp4", false},
    {"CameraMov", CameraRecorded, "", "mov", false},
    {"CameraMovIndexFirst", CameraRecorded, "-movflags faststart", "mov", false},
    {"CameraMovWideOffsets", CameraRecorded, "", "mov", true},
    {"CameraMovUserDataText", CameraRecorded, "-metadata title='A title' -movflags use_metadata_tags",
     "mov", false},
};

std::string Reference(const Form& form) {
  std::string path = form.options ? Copied(form.source(), form.options, form.extension) : form.source();
  if (form.wide_offsets) path = testing::Derived(path, "wide offsets", WithWideOffsets);
  return path;
}

// Every sample of every track in order, by its bytes, as the file's tables
// place them (FFmpeg's reader takes the table after a description without
// its entry for that entry).
std::vector<std::vector<std::string>> TrackSamples(const std::string& path) {
  const Bytes bytes = testing::ReadBytes(path);
  const testing::MovieTables tables = testing::ReadSampleTables(bytes);
  if (!tables.error.empty()) throw std::runtime_error(path + ": " + tables.error);
  std::vector<std::vector<std::string>> tracks;
  for (const testing::TrackTables& track : tables.tracks) {
    tracks.emplace_back();
    for (size_t i = 0; i < track.sizes.size(); ++i) {
      tracks.back().push_back(testing::FileBytes(bytes, track.positions[i], track.sizes[i]));
    }
  }
  return tracks;
}

void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class ReferenceForms : public ::testing::TestWithParam<Form> {};

TEST_P(ReferenceForms, ServesTheRepairOfItsRecording) {
  const testing::QuietLog quiet("SALVORA_REFERENCE_LOG");
  const Form& form = GetParam();
  const std::string reference = Reference(form);
  EXPECT_EQ(Mp4::ReferenceProblem(reference), "");

  const std::string damaged = testing::Derived(form.source(), "cut at its index", CutAtIndex);
  const std::string output = testing::ScratchPath(std::string("reference_forms_") + form.name, "mp4");
  {
    Mp4 engine;
    ASSERT_EQ(engine.Repair(damaged, reference, output), kRepairOk);
  }
  // The pictures and the sound, and the data tracks the reference holds.
  const auto want = TrackSamples(form.source());
  const auto got = TrackSamples(output);
  const size_t known = TrackSamples(reference).size();
  ASSERT_GE(known, 2u);
  ASSERT_EQ(got.size(), known);
  for (size_t t = 0; t < known; ++t) EXPECT_TRUE(got[t] == want[t]) << "track " << t;
  EXPECT_EQ(testing::ProbeErrors(output), "");
  std::remove(output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, ReferenceForms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return info.param.name; });

// A fragmented recording's index lists no sample: the engine cannot learn
// what to look for from it, and says so before it repairs anything.
TEST(ReferenceForms, OneWhoseIndexListsNoSampleIsRefused) {
  const testing::QuietLog quiet("SALVORA_REFERENCE_LOG");
  const std::string fragmented = Copied(Recorded(), "-movflags frag_keyframe+empty_moov", "mp4");
  EXPECT_EQ(Mp4::ReferenceProblem(fragmented), "The reference's index lists no samples");
  const std::string damaged = testing::Derived(Recorded(), "cut at its index", CutAtIndex);
  const std::string output = testing::ScratchPath("reference_forms_fragmented", "mp4");
  Mp4 engine;
  EXPECT_EQ(engine.Repair(damaged, fragmented, output), kRepairReferenceUnreadable);
  EXPECT_EQ(engine.reference_problem(), "The reference's index lists no samples");
}

}  // namespace
}  // namespace cvn::mp4repair
