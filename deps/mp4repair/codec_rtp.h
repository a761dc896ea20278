// Track of RTP hint samples; the samples themselves are recognised by
// Codec::rtpMatch, which the scan calls before any track's detector.
#pragma once

#include "codec.h"

namespace cvn::mp4repair {

class RTPCodec : public Codec {};

}  // namespace cvn::mp4repair
