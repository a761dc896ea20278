// Runs of pictures drawn from lost references (up to a lens file's next key
// picture, and the slots among them its player fills with the picture
// before). Each such picture is measured from the one before it, which keeps
// the path near the camera's where its decoded part dominates the matches;
// over a run those turns drift, since each holds part of the concealed
// motion, and a picture too few matches reach gives no turn at all. The
// first whole picture after the run is also measured across it from the last
// whole picture before, and that turn closes the run: the path reaches it
// exactly, and the drift is spread over the run's steps rather than left as
// a jump at either end: over the steps that could not be measured, which
// lack the most, where there are such, else evenly over the steps measured
// through concealed blocks. A first picture whose turn was refined on its
// whole part (whole_part_turn.h) keeps that turn.
#pragma once

#include <cstddef>
#include <vector>

#include "picture_turn.h"

namespace slam_stabilizer {

struct ClosedRun {
  std::size_t first;  // the first concealed picture
  std::size_t end;    // the whole picture that closes it
  double drift_degrees;
};

// Closes every run whose following picture was measured across it with a
// turn the matches vouch for; answers the runs closed.
std::vector<ClosedRun> CloseConcealedRuns(PictureTurns& turns);

}  // namespace slam_stabilizer
