// What every converter renders: the RGBA32 colour format (13).
#pragma once

namespace olmrender {

constexpr int kConverterOutputFormat = 13;

}  // namespace olmrender
