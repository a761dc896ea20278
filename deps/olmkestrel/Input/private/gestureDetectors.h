// Multi-touch records and the tap, pan and pinch detectors that turn them
// into gesture states. Times come from the records only.
#pragma once

#include <cstdint>

namespace Kestrel {
namespace _priv {

struct touchEvent {
  enum touchType : int32_t { Began, Moved, Ended, Cancelled, Invalid };
  static constexpr int MaxNumPoints = 8;
  struct point {
    uint64_t identifier = 0;
    float pos[2] = {0, 0};
    bool changed = false;
  };

  // The position of the finger with that identifier, or null.
  const float* findTouchPos(uint64_t identifier) const;
  bool sameTouches(const touchEvent& other) const;
  void clear() { *this = touchEvent(); }

  int32_t type = Invalid;
  int64_t time = 0;
  int32_t numTouches = 0;
  point points[MaxNumPoints];
};

struct gestureState {
  using Code = int32_t;
  enum : Code { None = 0, Start = 1, Move = 2, End = 4, Action = 5 };
};

class tapDetector {
 public:
  gestureState::Code detect(const touchEvent& newEvent);
  void reset();

  int32_t numRequiredTaps = 1;
  float position[2] = {0, 0};
  touchEvent tapEvent;
  int32_t tapCount = 0;
};

class panDetector {
 public:
  gestureState::Code detect(const touchEvent& newEvent);
  void reset();
  bool inGesture() const { return startEvent.type != touchEvent::Invalid; }

  float position[2] = {0, 0};
  float startPosition[2] = {0, 0};
  touchEvent startEvent;
  bool panning = false;
};

class pinchDetector {
 public:
  gestureState::Code detect(const touchEvent& newEvent);
  void reset();

  float position0[2] = {0, 0};
  float position1[2] = {0, 0};
  float startPosition0[2] = {0, 0};
  float startPosition1[2] = {0, 0};
  touchEvent startEvent;
};

}  // namespace _priv
}  // namespace Kestrel
