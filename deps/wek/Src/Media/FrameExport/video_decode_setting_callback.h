// The caller's hook into a reader's video decoder settings, called once per
// file after the defaults are filled and before the decoder is created.
#pragma once

#include <functional>

#include "editor2/SettingKeys.h"

namespace wek {

using VideoDecodeSettingCallBack = std::function<void(cvn::OutputSettings& settings)>;

}  // namespace wek
