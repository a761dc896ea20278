// The per-row loop of the stitching code: a blocking TBB parallel_for over
// [begin, end) with a grain of one index and a task group context of its own.
#pragma once

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

namespace cvn::stitcher {

template <typename Body>
void parallelRows(int begin, int end, const Body& body) {
  if (end <= begin) return;
  tbb::task_group_context context(tbb::task_group_context::isolated);
  tbb::parallel_for(begin, end, 1, [&](int i) { body(i); }, context);
}

}  // namespace cvn::stitcher
