// Encoder input settings the codec and writer tests share.
#pragma once

#include "editor2/SettingKeys.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace cvn::testing {

// 48 kHz stereo planar-float frames into AAC at 128 kbit/s.
inline InputSettings StereoAacSettings() {
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = AV_CODEC_ID_AAC;
  settings[InputSettingKey::kTimebase] = AVRational{1, 48000};
  settings[InputSettingKey::kAudioSampleFormat] = AV_SAMPLE_FMT_FLTP;
  settings[InputSettingKey::kAudioSampleRate] = 48000;
  settings[InputSettingKey::kAudioChannelLayout] = uint64_t{AV_CH_LAYOUT_STEREO};
  settings[InputSettingKey::kAudioBitrate] = 128000;
  return settings;
}

}  // namespace cvn::testing
