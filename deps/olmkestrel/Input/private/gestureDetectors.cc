/*
 * Turns a stream of touch records into gesture codes, one small state machine per gesture. Each
 * detector keeps a copy of an earlier event to compare with, and a stored type of Invalid means
 * that no gesture is under way. The detectors share nothing, so the same event can be fed to all
 * of them, in the order the touches happened. The caller acts on the returned code and then reads
 * the position fields, which reset() leaves alone.
 */
#include "Input/private/gestureDetectors.h"

#include "Core/Assertion.h"

namespace Kestrel {
namespace _priv {

namespace {

double elapsedMs(const touchEvent& from, const touchEvent& to) { return (to.time - from.time) / 1000.0; }

// Left squared to save the root, so the limits below are squares too: 8100 is 90 units, 1600 is 40
// and 100 is 10.
float squaredDistance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

void copy2(float* dst, const float* src) {
  dst[0] = src[0];
  dst[1] = src[1];
}

}  // namespace

// The pointer leads into this event's own points and is good only while the event lives unchanged.
const float* touchEvent::findTouchPos(uint64_t identifier) const {
  for (int i = 0; i < numTouches; ++i)
    if (points[i].identifier == identifier) return points[i].pos;
  return nullptr;
}

// Order does not matter: touches 3,7 match 7,3. With equal counts and distinct ids, finding each
// of the other's ids here means the sets are equal.
bool touchEvent::sameTouches(const touchEvent& other) const {
  if (other.numTouches != numTouches) return false;
  for (int i = 0; i < other.numTouches; ++i)
    if (!findTouchPos(other.points[i].identifier)) return false;
  return true;
}

gestureState::Code tapDetector::detect(const touchEvent& newEvent) {
  // A second finger drops the whole series, including taps already counted.
  if (newEvent.numTouches > 1 || newEvent.type == touchEvent::Cancelled) {
    reset();
    return gestureState::None;
  }
  if (newEvent.type == touchEvent::Began) {
    // The gap runs from the last counted release to this press. With two taps required, a release
    // at 100 ms and a press at 900 ms are 800 ms apart, so the count returns to 0 and this press
    // opens a new series.
    if (tapCount > 0) {
      const bool late = elapsedMs(tapEvent, newEvent) >= 750.0;
      const bool far = squaredDistance(newEvent.points[0].pos, tapEvent.points[0].pos) >= 8100.0f;
      if (late || far) reset();
    }
    tapEvent = newEvent;
    return gestureState::None;
  }
  if (newEvent.type == touchEvent::Ended) {
    if (elapsedMs(tapEvent, newEvent) < 250.0 &&
        squaredDistance(newEvent.points[0].pos, tapEvent.points[0].pos) < 1600.0f) {
      ++tapCount;
      // Storing the release makes the next Began measure its gap and distance from here.
      tapEvent = newEvent;
      if (tapCount == numRequiredTaps) {
        reset();
        copy2(position, newEvent.points[0].pos);
        return gestureState::Action;
      }
    }
  }
  return gestureState::None;
}

void tapDetector::reset() {
  if (tapEvent.type != touchEvent::Invalid) tapEvent.clear();
  tapCount = 0;
}

gestureState::Code panDetector::detect(const touchEvent& newEvent) {
  // Any break returns None, even in mid-pan; onTouchEvent recognises the cancel by its own panning
  // flag still being set.
  if (newEvent.type == touchEvent::Cancelled || newEvent.numTouches != 1 ||
      (inGesture() && !startEvent.sameTouches(newEvent))) {
    reset();
    return gestureState::None;
  }
  switch (newEvent.type) {
    case touchEvent::Began:
      startEvent = newEvent;
      copy2(position, newEvent.points[0].pos);
      copy2(startPosition, newEvent.points[0].pos);
      panning = false;
      return gestureState::None;
    case touchEvent::Moved:
      if (!inGesture()) return gestureState::None;
      // Cannot be null: in a gesture, the sameTouches check above has already found this finger.
      copy2(position, newEvent.findTouchPos(startEvent.points[0].identifier));
      if (panning) return gestureState::Move;
      // A shift of (6,8) gives 36 + 64 = 100 and starts the pan. From then on each move reports
      // Move, even back near the start.
      if (squaredDistance(startPosition, position) >= 100.0f) {
        panning = true;
        return gestureState::Start;
      }
      return gestureState::None;
    case touchEvent::Ended:
      if (!panning) {
        reset();
        return gestureState::None;
      }
      // Must precede reset(), which clears the startEvent that holds the finger's identifier.
      copy2(position, newEvent.findTouchPos(startEvent.points[0].identifier));
      reset();
      return gestureState::End;
    default:
      return gestureState::None;
  }
}

void panDetector::reset() {
  if (startEvent.type != touchEvent::Invalid) startEvent.clear();
  panning = false;
}

gestureState::Code pinchDetector::detect(const touchEvent& newEvent) {
  o_assert(newEvent.numTouches > 0);
  const bool inGesture = startEvent.type != touchEvent::Invalid;
  // Ended is exempt from the two-finger count, but a running pinch still needs the same two
  // touches, so follow() finds both.
  if (newEvent.type == touchEvent::Cancelled ||
      (newEvent.type != touchEvent::Ended && newEvent.numTouches != 2) ||
      (inGesture && !startEvent.sameTouches(newEvent))) {
    reset();
    return gestureState::None;
  }
  // Looks fingers up by their starting identifiers, so position0 stays with one finger even if a
  // later event lists them the other way round.
  const auto follow = [&] {
    copy2(position0, newEvent.findTouchPos(startEvent.points[0].identifier));
    copy2(position1, newEvent.findTouchPos(startEvent.points[1].identifier));
  };
  switch (newEvent.type) {
    case touchEvent::Began:
      startEvent = newEvent;
      copy2(startPosition0, newEvent.points[0].pos);
      copy2(position0, newEvent.points[0].pos);
      copy2(startPosition1, newEvent.points[1].pos);
      copy2(position1, newEvent.points[1].pos);
      return gestureState::Start;
    case touchEvent::Moved:
      if (!inGesture) return gestureState::None;
      follow();
      return gestureState::Move;
    case touchEvent::Ended:
      if (!inGesture) return gestureState::None;
      follow();
      reset();
      return gestureState::End;
    default:
      return gestureState::None;
  }
}

void pinchDetector::reset() {
  if (startEvent.type != touchEvent::Invalid) startEvent.clear();
}

}  // namespace _priv
}  // namespace Kestrel
