// Metas of released samples, kept by the thread that released them for its
// next packets: a reader makes a meta for every packet, and a video packet's
// extras (a map node, a key text and a value holder each) are set again in
// place instead of being made and freed anew.
#pragma once

#include <memory>

#include "editor2/MediaSampleMeta.h"

namespace cvn {

class SampleMetaShelf {
 public:
  // A meta in its default state but for the extras, which hold what they
  // held when the meta was kept: one kept with extras when `withExtras`,
  // else one kept without. A new meta when none is kept.
  static std::shared_ptr<MediaSampleMeta> Take(bool withExtras);
  // Keeps `meta`, which nothing else holds, when its extras hold only the
  // video packet keys and there is room; else it is released.
  static void Keep(std::shared_ptr<MediaSampleMeta> meta);
};

}  // namespace cvn
