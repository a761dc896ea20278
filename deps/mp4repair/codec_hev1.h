// H.265 detector: walks length-prefixed NAL units by their headers and ends
// the sample where the next access unit begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "codec.h"
#include "av_toolbox/codec_hevcparams.h"

namespace cvn::mp4repair {

// Header of one length-prefixed H.265 NAL unit.
struct HevcNal {
  int32_t length = 0;  // 4 + the length field
  int32_t type = 0;
  int32_t layer_id = 0;
  int32_t temporal_id_plus1 = 0;
  bool forbidden = false;
  bool first_slice = false;  // first_slice_segment_in_pic_flag of a VCL unit
  int32_t pps_id = -1;       // slice_pic_parameter_set_id of a VCL unit

  // Reads the unit at `data`; false when it does not fit in `remaining` bytes
  // or breaks a header rule (forbidden bit, type above 40, temporal id).
  static bool Parse(const uint8_t* data, int32_t remaining, HevcNal* nal);
  bool IsVcl() const { return type < 32; }
  // Random-access pictures (BLA, IDR, CRA): the key samples.
  bool IsIrap() const { return type >= 16 && type <= 23; }
  // Not a reserved type.
  bool IsDefined() const { return type <= 9 || (type >= 16 && type <= 21) || type >= 32; }
};

// A sample is taken only where its units are of defined types, it begins
// with a slice or a unit of a type that began some reference sample, its
// first slice starts a picture and its slices name a PPS of the track's hvcC.
class HEV1Codec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  // slice_pic_order_cnt_lsb of the sample's first slice segment.
  FrameNumber PictureNumber(const uint8_t* data, int32_t length) override;
  // A random-access slice segment that starts its picture, in the base
  // layer and sub-layer: a key picture of any kind (a CRA beside the
  // reference's IDR).
  bool BeginsCutPicture(const uint8_t* data, int32_t length) override;
  // Zeros from within the picture to its end (NalSampleOverwritten).
  bool Overwritten(const uint8_t* data, int32_t length) override;

 private:
  // Parameter sets of the context's hvcC, read once per extradata.
  const HevcParamSets& Params();
  // The unit of this header began a reference sample (or none is known).
  bool FirstUnitSeen(uint16_t header);

  HevcParamSets params_;
  const uint8_t* params_source_ = nullptr;
  int params_source_size_ = -1;
  std::set<int32_t> first_units_;
  size_t first_units_from_ = 0;
};

}  // namespace cvn::mp4repair
