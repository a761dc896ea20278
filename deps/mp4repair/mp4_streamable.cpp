// Moving the index in front of the media data.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "atom.h"
#include "atomerror.h"
#include "atomfile.h"
#include "bufferedatom.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_paths.h"
#include "posix_system/native_path.h"

namespace cvn::mp4repair {

namespace {

// Turns an stco box into a co64 box holding the same offsets.
void WidenChunkOffsets(Atom& stco) {
  const uint32_t n = stco.ReadUInt32(4);
  // Checked before the count sizes an allocation, and in 64 bits so that the product cannot wrap.
  // Three entries need 12 bytes after the 8 that hold version, flags and count.
  if (uint64_t(n) * 4 > uint64_t(std::max<int64_t>(stco.ContentSize() - 8, 0))) {
    Fail("Table holds fewer entries than it declares: stco");
  }
  std::vector<uint8_t> wide(8 + 8 * size_t(n), 0);
  std::copy(stco.content.begin(), stco.content.begin() + 8, wide.begin());
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t offset = stco.ReadUInt32(8 + 4 * int64_t(i));
    // Only the low half of each big-endian entry is written, the high half staying zero: entry 1
    // starts at 16 and its offset fills bytes 20 to 23.
    for (int b = 0; b < 4; ++b) wide[12 + 8 * i + uint32_t(b)] = uint8_t(offset >> (24 - 8 * b));
  }
  stco.content = std::move(wide);
  // Under the new name the box is no longer found among the stco boxes, and the co64 loop in
  // MakeStreamable shifts it instead.
  stco.SetName("co64");
}

// Gives 0 for an empty table, which then needs widening only if the shift alone passes 32 bits.
uint32_t MaxOffset(Atom& stco) {
  uint32_t most = 0;
  const uint32_t n = stco.ReadUInt32(4);
  for (uint32_t i = 0; i < n; ++i) most = std::max(most, stco.ReadUInt32(8 + 4 * int64_t(i)));
  return most;
}

}  // namespace

// Writes ftyp, moov and mdat in that order and no other top-level box. Returns true without
// creating an output where the index already comes first.
bool Mp4::MakeStreamable(const std::string& input_path, const std::string& output_path) {
  const std::string input = posix::NativePath(input_path);
  const std::string output = posix::NativePath(output_path);
  LLOG(INFO) << "Make Streamable: " << input;
  if (SameFile(input, output)) {
    LLOG(ERROR) << "The output would overwrite the input: " << output;
    return false;
  }
  AtomFile file;
  if (!file.OpenRead(input)) {
    LLOG(INFO) << "Could not open file: " << input;
    return false;
  }
  FileId input_id;
  if (!file.Identify(&input_id)) return false;
  Atom root;
  try {
    while (!file.AtEnd()) {
      auto atom = std::make_shared<Atom>();
      atom->Parse(file);
      LLOG(INFO) << "Found atom: " << (atom->name[0] ? atom->name : "null");
      root.children.push_back(std::move(atom));
    }
  } catch (const std::string& error) {
    // Boxes parsed before the error are kept, so a damaged tail does not matter once moov and mdat
    // have been found.
    LLOG(INFO) << error;
  }
  auto ftyp = root.Find("ftyp");
  auto moov = root.Find("moov");
  auto mdat = root.Find("mdat");
  if (!moov) {
    LLOG(ERROR) << "Missing 'Container for all the Meta-data' atom (moov).";
    if (!mdat) LLOG(ERROR) << "Missing 'Media Data container' atom (mdat).";
    return false;
  }
  if (!mdat) {
    LLOG(ERROR) << "Missing 'Media Data container' atom (mdat).";
    return false;
  }
  if (moov->start < mdat->start) {
    LLOG(INFO) << "File is already streamable.";
    return true;
  }
  try {
    // Offsets that the shift would carry past 32 bits need 64-bit boxes, which
    // make the index longer and so the shift larger.
    int64_t shift = 0;
    // With an ftyp of 32 bytes, a moov of 1000 and an mdat header of 8, the media moves to 1040;
    // if it was at 40, the shift is 1000. An offset of 4294967000 would then pass 32 bits, so its
    // table is widened, moov grows by 4 bytes an entry and the shift is worked out anew. Each
    // repeat uses up at least one stco box, so the loop ends.
    for (bool widened = true; widened;) {
      moov->UpdateLength();
      const int64_t header = mdat->content_start - mdat->start;
      const int64_t new_start = moov->length + header + (ftyp ? ftyp->length : 0);
      shift = new_start - mdat->content_start;
      widened = false;
      for (const auto& stco : moov->FindAll("stco")) {
        if (int64_t(MaxOffset(*stco)) + shift > std::numeric_limits<uint32_t>::max()) {
          WidenChunkOffsets(*stco);
          widened = true;
        }
      }
      if (!widened) LLOG(INFO) << "Old: " << mdat->content_start << " -> New: " << new_start;
    }
    // Offsets are changed only once the shift is final. Widened tables still hold the old values,
    // so each offset is shifted exactly once.
    for (const auto& stco : moov->FindAll("stco")) {
      const uint32_t n = stco->ReadUInt32(4);
      for (uint32_t i = 0; i < n; ++i) {
        const int64_t at = 8 + 4 * int64_t(i);
        const uint32_t moved = uint32_t(int64_t(stco->ReadUInt32(at)) + shift);
        LLOG(INFO) << "O: " << moved;
        stco->WriteUInt32(moved, at);
      }
    }
    for (const auto& co64 : moov->FindAll("co64")) {
      const uint32_t n = co64->ReadUInt32(4);
      for (uint32_t i = 0; i < n; ++i) {
        const int64_t at = 8 + 8 * int64_t(i);
        co64->WriteInt64(co64->ReadInt64(at) + shift, at);
      }
    }
  } catch (const std::string& error) {
    LLOG(ERROR) << error;
    return false;
  }

  LLOG(INFO) << "Saving to: " << output;
  file.Close();
  AtomFile out;
  FileId output_id;
  if (!out.OpenWrite(output, {input_id}) || !out.Identify(&output_id)) {
    LLOG(INFO) << "Could not create file for writing: " << output;
    return false;
  }
  try {
    // The media bytes are copied from the input, never loaded whole.
    BufferedAtom media(input);
    FileId media_id;
    // The input is opened a second time by its path; the offsets worked out above hold only for
    // the very file that was parsed.
    if (!media.Identify(&media_id) || !(media_id == input_id)) Fail("Could not open file");
    media.SetName("mdat");
    // Keeps the form of the mdat header, whose size is part of the shift.
    media.large = mdat->large;
    media.begin = mdat->content_start;
    // A declared length that runs past the end of the file is cut to what is there.
    media.end = std::min(mdat->start + mdat->length, media.FileSize());
    media.UpdateLength();
    // This order must match the sum that gave the new start of the media data, or every chunk
    // offset would be wrong.
    if (ftyp) ftyp->Write(out);
    moov->Write(out);
    media.Write(out);
  } catch (const std::string& error) {
    LLOG(ERROR) << error;
    out.Close();
    RemoveIfSame(output, output_id);
    return false;
  }
  const bool ok = out.Flush();
  out.Close();
  if (!ok) RemoveIfSame(output, output_id);
  return ok;
}

}  // namespace cvn::mp4repair
