// The observer a sequence source tells which sample group left the screen
// and which one arrived, on the thread that called Update.
#pragma once

#include <memory>

#include "editor2/MediaSample.h"

namespace olmrender {

class SequenceSource;

class SequenceSourceListener {
 public:
  virtual ~SequenceSourceListener() = default;
  // `previous` is empty on the first update.
  virtual void OnSourceUpdated(SequenceSource* source, const std::shared_ptr<cvn::VideoSampleGroup>& previous,
                               const std::shared_ptr<cvn::VideoSampleGroup>& current) = 0;
};

}  // namespace olmrender
