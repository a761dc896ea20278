// Samples that describe other tracks' chunks (a descriptor beside each chunk)
// take the time of the chunk they describe rather than durations of their
// own: in the reference each one's time is the start of the main track's
// run of samples at or before the chunk after it, or before it. Repeating the
// reference's durations would drift from the chunks wherever the runs of the
// repaired file fall otherwise than the reference's.
#pragma once

#include <memory>
#include <vector>

namespace cvn::mp4repair {

class BufferedAtom;
class Track;

// Which of the tracks of a parsed reference are timed by the chunks they
// describe (Track::described).
void LearnDescribedTimes(const std::vector<std::shared_ptr<Track>>& tracks);

// Gives the found samples of such tracks the times of the found chunks they
// describe (offsets in `media`, the found media data); a sample whose chunk
// damage took keeps the time the repair fitted it; one whose chunk the data's
// end took, too, unless the samples before it went one chunk a time at one
// pace: then it goes on at that pace.
void TimeDescribedSamples(const std::vector<std::shared_ptr<Track>>& tracks, BufferedAtom& media);

}  // namespace cvn::mp4repair
