// Planar float test signals, cut into frames as decoders hand them on, and
// the same signals run through an ffmpeg filter string for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor2/MediaSample.h"

namespace wek::testing {

using Planes = std::vector<std::vector<float>>;

// A stereo sine (cosine on the right) of `count` samples at 48 kHz.
Planes Sine(double frequency, double amplitude, size_t count);
// `count` samples from `offset`, pts `pts` in the frame's own time base.
cvn::MediaSamplePtr Frame(const Planes& planes, size_t offset, int count, int64_t pts);
// Samples of every frame, planar, in order.
Planes Collect(const std::vector<cvn::MediaSamplePtr>& samples);
// The planes from `from` (samples) to their end, through `filter` (its
// inputs [0:a], [1:a]... in order, output [out]) by the ffmpeg tool.
Planes FfmpegFilter(const std::vector<Planes>& inputs, const std::string& filter);
// Root mean square of the difference over [from, to) of both planes.
double RmsDifference(const Planes& a, size_t aFrom, const Planes& b, size_t bFrom, size_t count);
// Root mean square of one plane over [from, from + count).
double Rms(const std::vector<float>& plane, size_t from, size_t count);
// The stereo samples `ffmpeg -i path <filter> -ac 2` decodes (the file's
// first audio stream), planar; empty planes when ffmpeg fails.
Planes DecodeWithFfmpeg(const std::string& path, const std::string& filter);
// The shift of `b` against `a` (samples, within ±range) that matches a
// window of `a` from `from` best.
int BestLag(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t window, int range);

}  // namespace wek::testing
