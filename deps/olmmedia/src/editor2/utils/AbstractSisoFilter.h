// One audio sample in, zero or more out; the empty sample ends the stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "av_toolbox/media_error.h"
#include "editor2/MediaSample.h"

namespace cvn {

class AbstractSisoFilter {
 public:
  virtual ~AbstractSisoFilter() = default;
  virtual ErrorPtr Filter(const std::shared_ptr<MediaSample>& in,
                          std::vector<std::shared_ptr<MediaSample>>& out) = 0;
  virtual std::string Name() = 0;
};

}  // namespace cvn
