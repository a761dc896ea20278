// The three-stage pipeline both cartoon back-ends run, one step per call: the
// new frame enters analysis on the calling thread while the frames inside are
// smoothed along their flow and composed as tbb tasks; then the buffers move
// one stage on. Two frames of latency; an empty frame starts the drain, and
// the call after the last frame answers -21 with the pipeline empty again.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <tbb/task_group.h>

#include "hpc/ulv_common.h"

namespace ulv {
namespace cartoon {

// `state` and `drain` are the back-end's pipeline state (0 empty, 1 one frame
// inside, 2 full) and drain counter (-1 between streams, 1 while draining).
// An empty frame into the empty pipeline answers -20 and moves the buffers.
template <typename Analyse, typename Flow, typename Compose, typename MoveOn>
aError PipelineStep(int32_t& state, int32_t& drain, cv::Mat src, cv::Mat* out, Analyse analyse, Flow flow,
                    Compose compose, MoveOn move_on) {
  tbb::task_group tasks;
  const bool empty = src.data == nullptr || src.total() == 0;
  auto start_flow = [&] { tasks.run([&flow] { flow(); }); };
  auto start_compose = [&] { tasks.run([&compose, out] { compose(out); }); };
  aError result(-20, std::string());

  if (state == 0) {
    if (!empty) {
      analyse(src);
      state = 1;
    }
  } else if (state == 1) {
    start_flow();
    if (empty) {
      drain = 1;
    } else {
      analyse(src);
    }
    state = 2;
  } else if (drain == -1) {
    start_flow();
    start_compose();
    if (empty) {
      drain = 1;
    } else {
      analyse(src);
    }
    result = aError::Ok();
  } else {
    start_compose();
    if (empty) {
      result = aError(-21, std::string());
      state = 0;
      drain = -1;
    } else {
      analyse(src);
      result = aError::Ok();
    }
  }
  tasks.wait();
  move_on();
  src.release();
  return result;
}

}  // namespace cartoon
}  // namespace ulv
