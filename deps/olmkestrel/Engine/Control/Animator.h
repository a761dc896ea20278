// A key-frame animator over a value type T (a tuple of floats here): key
// frames at increasing fractions, each reached through its own time curve,
// played over a duration of engine-clock microseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>

#include "Core/Containers/Array.h"
#include "Core/Log.h"
#include "Core/Time/Clock.h"
#include "Engine/Control/TimeInterpolator.h"

namespace Kestrel {

// a + (b - a) * fraction, element by element.
template <class T>
struct DefaultEvaluator {
  T operator()(float fraction, const T& a, const T& b) const {
    return lerp(fraction, a, b, std::make_index_sequence<std::tuple_size<T>::value>());
  }

 private:
  template <std::size_t... I>
  static T lerp(float f, const T& a, const T& b, std::index_sequence<I...>) {
    return T((std::get<I>(a) + (std::get<I>(b) - std::get<I>(a)) * f)...);
  }
};

template <class T, class Evaluator = DefaultEvaluator<T>>
class Animator {
 public:
  struct KeyframeInfo {
    float fraction = 0.0f;
    T value{};
    Ptr<TimeInterpolator> interpolator;
  };

  Animator() { keyframes.SetGrowth(16, 65536); }

  // Drops every key frame and starts over from value at fraction 0.
  void BeginWith(const T& value) {
    keyframes.Clear();
    keyframes.Add(KeyframeInfo{0.0f, value, Ptr<TimeInterpolator>()});
    started = false;
    finished = false;
  }

  void Keyframe(float fraction, const T& value, const Ptr<TimeInterpolator>& interpolator) {
    if (keyframes.Empty()) {
      Log::Error("Animator: must call BeginWith before @method Keyframe\n");
      std::abort();
    }
    if (fraction <= keyframes.Back().fraction) {
      Log::Error("Animator: Keyframe fraction small than the previous one, current: %.2f, prev: %.2f\n", fraction,
                 keyframes.Back().fraction);
      std::abort();
    }
    keyframes.Add(KeyframeInfo{fraction, value, interpolator});
  }

  void SetDuration(int64_t microseconds) { duration = microseconds; }
  int64_t GetDuration() const { return duration; }
  int64_t GetStartTime() const { return startTime; }

  void Start() {
    if (started) Log::Info("Animator: start again\n");
    started = true;
    startTime = Clock::Now();
  }

  bool IsStarted() const { return started; }
  bool IsFinished() const { return finished; }
  bool IsRunning() const { return started && !finished; }
  void SetFinished() { finished = true; }
  int32_t KeyframeCount() const { return keyframes.Size(); }

  // The fraction of the duration elapsed at `now`; at 1 the animator is finished.
  float Progress(int64_t now) {
    float f = static_cast<float>(static_cast<double>(now - startTime) / static_cast<double>(duration));
    if (f >= 1.0f) {
      f = 1.0f;
      finished = true;
    }
    return f;
  }

  T Evaluate(float f) const {
    if (keyframes.Size() < 2) {
      Log::Error("Animator: must set at least one keyframe with @method Keyframe\n");
      std::abort();
    }
    int32_t i = 1;
    while (i < keyframes.Size() - 1 && keyframes[i].fraction <= f) ++i;
    const KeyframeInfo& from = keyframes[i - 1];
    const KeyframeInfo& to = keyframes[i];
    const float x = (f - from.fraction) / (to.fraction - from.fraction);
    const float y = to.interpolator ? to.interpolator->GetInterpolation(x) : x;
    return evaluator(y, from.value, to.value);
  }

 private:
  Evaluator evaluator;
  Array<KeyframeInfo> keyframes;
  int64_t duration = 300000;
  int64_t startTime = 0;
  bool started = false;
  bool finished = false;
};

}  // namespace Kestrel
