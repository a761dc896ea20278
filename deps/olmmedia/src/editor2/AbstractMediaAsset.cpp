/*
 * Picks tracks out of GetTracks() by media type, in their given order; without a match the results
 * are an empty vector and a null pointer.
 */
#include "editor2/AbstractMediaAsset.h"

namespace cvn {

std::vector<MediaAssetTrackPtr> AbstractMediaAsset::GetTracksByMediaType(int mediaType) {
  std::vector<MediaAssetTrackPtr> tracks;
  for (const MediaAssetTrackPtr& track : GetTracks()) {
    if (track->mediaType == mediaType) tracks.push_back(track);
  }
  return tracks;
}

MediaAssetTrackPtr AbstractMediaAsset::GetFirstTrackByMediaType(int mediaType) {
  for (const MediaAssetTrackPtr& track : GetTracks()) {
    if (track->mediaType == mediaType) return track;
  }
  return nullptr;
}

}  // namespace cvn
