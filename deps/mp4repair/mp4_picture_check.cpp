// The picture before bytes of damage that begin on a sector's boundary:
// decoded from its key picture to tell a whole one from one whose tail the
// damage took.
#include <vector>

#include "bufferedatom.h"
#include "llog/llog.h"
#include "mp4.h"
#include "mp4_scan_state.h"
#include "picture_decode.h"
#include "track.h"

namespace cvn::mp4repair {

bool Mp4::PictureDecodesWhole(BufferedAtom& media, const ScanState& state) {
  const MatchResult& last = state.accepted.back();
  const Codec* codec = tracks_[size_t(last.track)]->codec.get();
  if (!codec || !codec->context) return true;
  // The track's pictures taken from its last key picture on, the damaged
  // ones left out as the saved tables leave them.
  std::vector<const MatchResult*> pictures;
  for (auto it = state.accepted.rbegin(); it != state.accepted.rend(); ++it) {
    if (it->track != last.track || it->overwritten || it->length <= 0) continue;
    pictures.push_back(&*it);
    if (it->keyframe) break;
  }
  if (!pictures.back()->keyframe) {
    LLOG(INFO) << "No key picture before the picture at " << last.offset << ": it is kept unchecked.";
    return true;
  }
  const size_t count = pictures.size();
  const PictureDecode result = DecodeLastPicture(*codec->context, count, [&](size_t index) {
    const MatchResult& picture = *pictures[count - 1 - index];
    return std::make_pair(media.GetData(picture.offset, picture.length), picture.length);
  });
  if (result == PictureDecode::kUnchecked) {
    LLOG(INFO) << "The picture at " << last.offset << " cannot be decoded here: it is kept unchecked.";
  }
  if (result == PictureDecode::kErrors) {
    LLOG(INFO) << "The picture at " << last.offset
               << " decodes with errors from its key picture, or its decoder reads beyond its bytes or short of"
                  " their end.";
  }
  return result != PictureDecode::kErrors;
}

}  // namespace cvn::mp4repair
