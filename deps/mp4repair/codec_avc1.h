// H.264 detector: an access unit in MP4 form is a run of NAL units, each with
// a 4-byte big-endian length; the sample ends where the first slice of the
// next picture, or a non-slice unit after a slice, begins. A sample is taken
// only where its units hold to the track: types a camera's access unit has
// with their reference-picture rule, a first unit of a kind that began a
// reference sample, slices that parse with the avcC's parameter sets and lie
// inside the picture.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "codec.h"
#include "av_toolbox/codec_h264params.h"

namespace cvn::mp4repair {

// One length-prefixed NAL unit: header and, for slices (types 1 and 5), the
// slice-header fields that tell pictures apart.
struct NalInfo {
  int32_t length = 0;  // 4 + the unit's length field
  int32_t ref_idc = 0;
  int32_t nal_type = 0;
  int32_t first_mb = 0;
  int32_t slice_type = 0;
  int32_t pps_id = 0;
  int32_t frame_num = 0;
  int32_t field_pic = 0;
  int32_t bottom_field = 0;
  int32_t idr = 0;
  int32_t idr_pic_id = 0;
  int32_t poc_type = 0;
  int32_t poc_lsb = 0;
  int32_t delta_poc_bottom = 0;
  int32_t delta_poc[2] = {0, 0};

  // Parses the unit at `data` (`remaining` readable bytes) into `info`.
  static bool getNalInfo(NalInfo& info, const H264ParamSets& params, int32_t remaining,
                         const uint8_t* data);

  // True when `next` cannot belong to the picture whose first slice is this one.
  bool StartsNewPicture(const NalInfo& next) const;

  // Logs the fields one a line (info), each after `indent` blanks, with
  // " (incorrect)" after a value no unit can have.
  void print(int indent) const;
};

class AVC1Codec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  // frame_num of the sample's first slice.
  FrameNumber PictureNumber(const uint8_t* data, int32_t length) override;
  // pic_order_cnt_lsb of the sample's first slice, where the order count
  // is written so (type 0) and every picture is a frame.
  FrameNumber ShownNumber(const uint8_t* data, int32_t length) override;
  // A slice at macroblock 0 whose header reads with the avcC's parameter
  // sets.
  bool BeginsCutPicture(const uint8_t* data, int32_t length) override;
  // Zeros from within the picture to its end (NalSampleOverwritten).
  bool Overwritten(const uint8_t* data, int32_t length) override;

 private:
  // Parameter sets of the context's avcC, read once per extradata.
  const H264ParamSets* Params();
  // The header of the sample's first slice into `info`, and its sequence
  // parameter set; null where none reads.
  const H264sps* FirstSlice(const uint8_t* data, int32_t length, NalInfo* info);
  // Whether a sample may begin with a unit of this header byte: a slice, or
  // a unit of a type that began some reference sample (any, while the
  // statistics know no sample).
  bool FirstUnitSeen(uint8_t header);

  H264ParamSets params_;
  const uint8_t* params_source_ = nullptr;
  int params_source_size_ = -1;
  bool params_ok_ = false;
  std::bitset<32> first_units_;
  size_t first_units_from_ = 0;
};

}  // namespace cvn::mp4repair
