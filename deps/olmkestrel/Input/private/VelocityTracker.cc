/*
 * Estimates how fast a pointer moves from a series of timed positions. VelocityTracker takes in
 * movements, keeps track of the pointers that are down and passes the samples to one of three
 * interchangeable strategies: a least-squares curve fit, a running filter or a weighted average.
 * Positions are matched to pointers by slot, the index an id holds in its PointerIdSet, so an id
 * set and its position array have to stay together. Event times come in as microseconds, and
 * velocities come out in position units per second. Samples should be added in time order, because
 * the strategies measure ages and gaps between neighbours.
 */
#include "Input/private/VelocityTracker.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Log.h"

namespace Kestrel {
namespace _priv {

// ---- PointerIdSet

void PointerIdSet::add(int64_t id) {
  // An id already present keeps its slot and its age.
  if (contains(id)) return;
  for (int s = 0; s < MaxIds; ++s) {
    if (used[s]) continue;
    used[s] = true;
    ids[s] = id;
    // The counter only grows, so order tells age even when a freed low slot is used again.
    order[s] = nextOrder++;
    return;
  }
  Log::Error("failed add id: %lld, id set full\n", static_cast<long long>(id));
  std::abort();
}

// Stops the program on an id that isn't in the set, so callers check contains first.
int PointerIdSet::slotOf(int64_t id) const {
  for (int s = 0; s < MaxIds; ++s)
    if (used[s] && ids[s] == id) return s;
  Log::Error("id: %lld not found in set\n", static_cast<long long>(id));
  std::abort();
}

bool PointerIdSet::contains(int64_t id) const {
  for (int s = 0; s < MaxIds; ++s)
    if (used[s] && ids[s] == id) return true;
  return false;
}

int PointerIdSet::count() const {
  int n = 0;
  for (bool u : used) n += u;
  return n;
}

// An unknown id is ignored. The other ids keep their slots, which position arrays depend on.
void PointerIdSet::remove(int64_t id) {
  for (int s = 0; s < MaxIds; ++s)
    if (used[s] && ids[s] == id) {
      used[s] = false;
      ids[s] = -1;
    }
}

void PointerIdSet::clear() {
  for (int s = 0; s < MaxIds; ++s) {
    used[s] = false;
    ids[s] = -1;
  }
}

// Returns the slot of the id added earliest, not the lowest slot: with orders 5, 2 and 7 in slots
// 0 to 2 the answer is 1. An empty set stops the program, so test isEmpty before calling.
int PointerIdSet::first() const {
  int best = -1;
  for (int s = 0; s < MaxIds; ++s)
    if (used[s] && (best < 0 || order[s] < order[best])) best = s;
  if (best < 0) {
    Log::Error("no id in set\n");
    std::abort();
  }
  return best;
}

// The counterpart of first: the slot with the highest order, under the same rule for an empty set.
int PointerIdSet::last() const {
  int best = -1;
  for (int s = 0; s < MaxIds; ++s)
    if (used[s] && (best < 0 || order[s] > order[best])) best = s;
  if (best < 0) {
    Log::Error("no id in set\n");
    std::abort();
  }
  return best;
}

// ---- VelocityTracker

std::unique_ptr<VelocityTrackerStrategy> VelocityTracker::createStrategy(const char* name) {
  using LSQ = LeastSquaresVelocityTrackerStrategy;
  struct Entry {
    const char* name;
    int kind;  // 0 least squares, 1 integrating, 2 legacy
    uint32_t degree;
    LSQ::Weighting weighting;
  };
  // The names that configureStrategy accepts. Degree is the highest power fitted, and the
  // weighting matters to the least-squares kind alone.
  static const Entry table[] = {
      {"lsq1", 0, 1, LSQ::None},          {"lsq2", 0, 2, LSQ::None},
      {"lsq3", 0, 3, LSQ::None},          {"wlsq2-delta", 0, 2, LSQ::Delta},
      {"wlsq2-central", 0, 2, LSQ::Central}, {"wlsq2-recent", 0, 2, LSQ::Recent},
      {"int1", 1, 1, LSQ::None},          {"int2", 1, 2, LSQ::None},
      {"legacy", 2, 0, LSQ::None}};
  for (const Entry& e : table) {
    if (std::strcmp(e.name, name) != 0) continue;
    if (e.kind == 0) return std::make_unique<LSQ>(e.degree, e.weighting);
    if (e.kind == 1) return std::make_unique<IntegratingVelocityTrackerStrategy>(e.degree);
    return std::make_unique<LegacyVelocityTrackerStrategy>();
  }
  // An unknown name gives null; the constructor stops on it and configureStrategy reports it.
  return nullptr;
}

// Stopping here ensures that strategy is set, so the other methods use it without a check.
VelocityTracker::VelocityTracker(const char* strategyName) : strategy(createStrategy(strategyName)) {
  if (!strategy) {
    Log::Error("configure stragegy failed: %s\n", strategyName);
    std::abort();
  }
}

VelocityTracker::~VelocityTracker() = default;

// On an unknown name the strategy in use stays, with its history. A new one starts without
// samples.
bool VelocityTracker::configureStrategy(const char* name) {
  auto created = createStrategy(name);
  if (!created) return false;
  strategy = std::move(created);
  return true;
}

// lastEventTime stays, which does no harm: with no current ids the next movement shares none, so
// the gap test in addMovement can't apply.
void VelocityTracker::clear() {
  currentPointerIds.clear();
  activePointerId = -1;
  strategy->clear();
}

void VelocityTracker::clearPointers(const std::set<int64_t>& ids) {
  for (int64_t id : ids) currentPointerIds.remove(id);
  // If the active pointer is among those removed, the role passes to the oldest one left, or to -1
  // when none is.
  if (activePointerId != -1 && ids.count(activePointerId))
    activePointerId = currentPointerIds.isEmpty() ? -1 : currentPointerIds.idAt(currentPointerIds.first());
  strategy->clearPointers(ids);
}

void VelocityTracker::addMovement(int64_t eventTime, PointerIdSet ids, const Position* positions) {
  while (ids.count() > PointerIdSet::MaxIds) ids.remove(ids.idAt(ids.last()));
  // A time gap matters only if some pointer was also down in the previous movement.
  bool shared = false;
  for (int s = 0; s < PointerIdSet::MaxIds && !shared; ++s)
    shared = ids.usedAt(s) && currentPointerIds.contains(ids.idAt(s));
  // After 40 ms without a sample the pointer counts as having stopped, and old samples would blur
  // the new motion. With the last event at 100000, one at 140000 clears the history and one at
  // 139999 keeps it. This must come before the new sample is added, or that would be lost too.
  if (shared && eventTime >= lastEventTime + 40000) strategy->clear();
  lastEventTime = eventTime;
  currentPointerIds = ids;
  if (activePointerId == -1 || !ids.contains(activePointerId))
    activePointerId = ids.isEmpty() ? -1 : ids.idAt(ids.first());
  strategy->addMovement(eventTime, ids, positions);
}

// Tracks a pan as a single pointer with id 0, placed at touch point 0. A new pan clears the
// tracker so that the previous gesture can't affect its speed; event types other than the three
// tested are ignored.
void VelocityTracker::addMovement(const InputEvent& event) {
  if (event.type != InputEvent::PanningStarted && event.type != InputEvent::Panning &&
      event.type != InputEvent::PanningEnded)
    return;
  if (event.type == InputEvent::PanningStarted) clear();
  PointerIdSet ids;
  ids.add(0);
  Position positions[PointerIdSet::MaxIds];
  positions[0] = {event.touchPosition[0][0], event.touchPosition[0][1]};
  addMovement(event.time, ids, positions);
}

bool VelocityTracker::getEstimator(int64_t id, Estimator* out) const { return strategy->getEstimator(id, out); }

// Velocity is the first-degree coefficient of the estimate. An estimate of degree 0 knows just a
// position, so the result is then false with both outputs set to zero.
bool VelocityTracker::getVelocity(int64_t id, float* vx, float* vy) const {
  Estimator e;
  if (strategy->getEstimator(id, &e) && e.degree >= 1) {
    *vx = e.xCoeff[1];
    *vy = e.yCoeff[1];
    return true;
  }
  *vx = *vy = 0;
  return false;
}

// ---- least squares

namespace {

float dot(const std::vector<float>& a, const std::vector<float>& b) {
  float r = 0;
  for (size_t i = 0; i < a.size(); ++i) r += a[i] * b[i];
  return r;
}

// Weighted least squares by QR decomposition; outB gets n coefficients.
bool solveLeastSquares(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& w,
                       uint32_t n, float* outB, float* outDet) {
  const size_t m = x.size();
  // Matrices are stored by column, one per coefficient; column i holds w * x^i for each sample.
  // The caller keeps n at or below the number of samples.
  std::vector<std::vector<float>> a(n, std::vector<float>(m)), q(n, std::vector<float>(m));
  std::vector<std::vector<float>> r(n, std::vector<float>(n));
  for (size_t h = 0; h < m; ++h) {
    a[0][h] = w[h];
    for (uint32_t i = 1; i < n; ++i) a[i][h] = a[i - 1][h] * x[h];
  }
  // Gram-Schmidt: each column loses its share along the earlier ones and is scaled to length 1,
  // giving q, while r keeps the upper triangle.
  for (uint32_t j = 0; j < n; ++j) {
    q[j] = a[j];
    for (uint32_t i = 0; i < j; ++i) {
      const float d = dot(q[j], q[i]);
      for (size_t h = 0; h < m; ++h) q[j][h] -= d * q[i][h];
    }
    const float norm = std::sqrt(dot(q[j], q[j]));
    // A column with nothing left depends on the earlier ones, as when two samples have the same
    // time. There is no unique fit then, and dividing by the norm would blow up.
    if (norm < 0.000001f) return false;
    for (float& v : q[j]) v /= norm;
    for (uint32_t i = 0; i < n; ++i) r[j][i] = i < j ? 0 : dot(q[j], a[i]);
  }
  std::vector<float> wy(m);
  for (size_t h = 0; h < m; ++h) wy[h] = y[h] * w[h];
  // Back substitution from the highest coefficient down, since each one needs those above it. The
  // decrement inside the condition lets the unsigned i reach 0 and still end the loop.
  for (uint32_t i = n; i-- > 0;) {
    float b = dot(q[i], wy);
    for (uint32_t j = n - 1; j > i; --j) b -= r[i][j] * outB[j];
    outB[i] = b / r[i][i];
  }
  // The fit's quality is 1 minus the squared error over the spread around the mean. If the values
  // hardly vary, the spread is near zero and the quality is set to 1 to avoid the division.
  float mean = 0;
  for (float v : y) mean += v;
  mean /= static_cast<float>(m);
  float sserr = 0, sstot = 0;
  for (size_t h = 0; h < m; ++h) {
    float err = y[h] - outB[0];
    float term = 1;
    for (uint32_t i = 1; i < n; ++i) {
      term *= x[h];
      err -= term * outB[i];
    }
    sserr += w[h] * w[h] * err * err;
    const float var = y[h] - mean;
    sstot += w[h] * w[h] * var * var;
  }
  *outDet = sstot > 0.000001f ? 1.0f - sserr / sstot : 1.0f;
  return true;
}

// Copies the whole position array along with the ids, so slots stay valid for the stored sample.
void copyIn(Movement& m, int64_t eventTime, const PointerIdSet& ids, const Position* positions) {
  m.eventTime = eventTime;
  m.idBits = ids;
  for (int s = 0; s < PointerIdSet::MaxIds; ++s) m.positions[s] = positions[s];
}

void removeIds(Movement& m, const std::set<int64_t>& ids) {
  for (int64_t id : ids) m.idBits.remove(id);
}

// Microseconds to milliseconds: 2500 gives 2.5.
float toMs(int64_t us) { return static_cast<float>(us * 1000 * 0.000001); }

}  // namespace

// Emptying entry 0 is enough. The next sample goes to entry 1, and a walk back from there ends at
// the empty entry 0 before it reaches older data.
void LeastSquaresVelocityTrackerStrategy::clear() {
  index = 0;
  movements[0].idBits.clear();
}

// The walk in getEstimator starts at the newest entry, so removing an id there hides its older
// samples too.
void LeastSquaresVelocityTrackerStrategy::clearPointers(const std::set<int64_t>& ids) {
  removeIds(movements[index], ids);
}

void LeastSquaresVelocityTrackerStrategy::addMovement(int64_t eventTime, const PointerIdSet& ids,
                                                      const Position* positions) {
  // The history is a ring: once it is full, the oldest sample is overwritten.
  index = (index + 1) % HistorySize;
  copyIn(movements[index], eventTime, ids, positions);
}

float LeastSquaresVelocityTrackerStrategy::chooseWeight(uint32_t at) const {
  const Movement& newest = movements[index];
  const Movement& m = movements[at];
  switch (weighting) {
    // Weighs a sample by the time to the next newer one, so that bursts of close samples don't
    // dominate: a gap of 4 ms gives 0.7, and 10 ms or more gives 1. The newest has no successor
    // and counts fully.
    case Delta: {
      if (at == index) return 1;
      const uint32_t next = (at + 1) % HistorySize;
      const float delta = toMs(movements[next].eventTime - m.eventTime);
      if (delta < 0) return 0.5f;
      if (delta < 10) return 0.05f * delta + 0.5f;
      return 1;
    }
    // Favours samples 10 to 50 ms old, with a ramp on either side: ages of 4 and 55 ms give 0.7
    // and 0.75.
    case Central: {
      const float age = toMs(newest.eventTime - m.eventTime);
      if (age < 0) return 0.5f;
      if (age < 10) return 0.05f * age + 0.5f;
      if (age < 50) return 1;
      if (age < 60) return 0.05f * (60 - age) + 0.5f;
      return 0.5f;
    }
    // Full weight below 50 ms, then falling to half at 100 ms: an age of 75 ms gives 0.75.
    case Recent: {
      const float age = toMs(newest.eventTime - m.eventTime);
      if (age < 50) return 1;
      if (age < 100) return 0.01f * (100 - age) + 0.5f;
      return 0.5f;
    }
    default:
      return 1;
  }
}

bool LeastSquaresVelocityTrackerStrategy::getEstimator(int64_t id, VelocityTracker::Estimator* out) const {
  out->clear();
  std::vector<float> x, y, w, t;
  const Movement& newest = movements[index];
  uint32_t at = index;
  // Walks from newest to oldest and stops at the first sample without the pointer or older than
  // 300 ms, so the samples used form one unbroken run.
  for (uint32_t n = 0; n < HistorySize; ++n) {
    const Movement& m = movements[at];
    if (!m.idBits.contains(id)) break;
    const int64_t ageNs = static_cast<int64_t>(static_cast<double>(newest.eventTime - m.eventTime) * 1000.0);
    if (ageNs > 300000000) break;
    const Position& p = m.positions[m.idBits.slotOf(id)];
    x.push_back(p.x);
    y.push_back(p.y);
    // Time is in seconds, with the newest sample at 0 and older ones negative. That makes
    // coefficient 0 the position now and coefficient 1 the velocity now.
    t.push_back(-static_cast<float>(ageNs) * 1e-9f);
    w.push_back(chooseWeight(at));
    at = at == 0 ? HistorySize - 1 : at - 1;
  }
  if (x.empty()) return false;
  // A curve of degree d needs d + 1 samples, so with two samples a degree of 2 drops to 1. The
  // empty case has to return first, or size - 1 would wrap around.
  uint32_t deg = std::min<uint32_t>(static_cast<uint32_t>(x.size()) - 1, degree);
  if (deg >= 1) {
    float xdet = 0, ydet = 0;
    if (solveLeastSquares(t, x, w, deg + 1, out->xCoeff, &xdet) &&
        solveLeastSquares(t, y, w, deg + 1, out->yCoeff, &ydet)) {
      out->time = newest.eventTime;
      out->degree = deg;
      out->confidence = xdet * ydet;
      return true;
    }
  }
  // One sample, or a fit without a solution, leaves just the newest position. Clearing again
  // removes coefficients that a successful x fit wrote before the y fit failed.
  out->clear();
  out->xCoeff[0] = x[0];
  out->yCoeff[0] = y[0];
  out->time = newest.eventTime;
  out->degree = 0;
  out->confidence = 1;
  return true;
}

// ---- integrating

void IntegratingVelocityTrackerStrategy::clear() { pointerIdBits.clear(); }

// The stored state stays in the map, but without its id here the next sample starts it afresh.
void IntegratingVelocityTrackerStrategy::clearPointers(const std::set<int64_t>& ids) {
  for (int64_t id : ids) pointerIdBits.remove(id);
}

void IntegratingVelocityTrackerStrategy::addMovement(int64_t eventTime, const PointerIdSet& ids,
                                                     const Position* positions) {
  // Earliest added first.
  PointerIdSet rest = ids;
  while (!rest.isEmpty()) {
    // rest is a copy and removal moves nothing, so its slot also fits positions.
    const int slot = rest.first();
    const int64_t id = rest.idAt(slot);
    rest.remove(id);
    State& s = states[id];
    if (!pointerIdBits.contains(id))
      initState(s, eventTime, positions[slot].x, positions[slot].y);
    else
      updateState(s, eventTime, positions[slot].x, positions[slot].y);
  }
  // Pointers absent from this movement drop out here, and start over if they return.
  pointerIdBits = ids;
}

void IntegratingVelocityTrackerStrategy::initState(State& s, int64_t eventTime, float x, float y) const {
  s = State();
  s.updateTime = eventTime;
  s.xpos = x;
  s.ypos = y;
}

void IntegratingVelocityTrackerStrategy::updateState(State& s, int64_t eventTime, float x, float y) const {
  // Samples within 2 ms of the last accepted one are skipped entirely, because dividing by so
  // short a time would magnify small position errors.
  if (eventTime <= s.updateTime + 2000) return;
  const float dt = static_cast<float>((eventTime - s.updateTime) * 1000 * 1e-9);
  s.updateTime = eventTime;
  // The share given to the new measurement grows with the time passed: 0.5 after 10 ms, 0.75 after
  // 30 ms.
  const float alpha = dt / (dt + 0.01f);
  const float vx = (x - s.xpos) / dt, vy = (y - s.ypos) / dt;
  // The first velocity has nothing to be smoothed against and is taken as it is.
  if (s.degree == 0) {
    s.degree = 1;
    s.xvel = vx;
    s.yvel = vy;
  } else {
    float dvx = vx - s.xvel, dvy = vy - s.yvel;
    // With degree 2 the acceleration is smoothed first, except for its first value, and the
    // velocity change is then derived from it.
    if (degree == 2) {
      float ax = dvx / dt, ay = dvy / dt;
      if (s.degree == 1) {
        s.degree = 2;
      } else {
        ax = s.xaccel + alpha * (ax - s.xaccel);
        ay = s.yaccel + alpha * (ay - s.yaccel);
      }
      s.xaccel = ax;
      s.yaccel = ay;
      dvx = ax * dt;
      dvy = ay * dt;
    }
    s.xvel += alpha * dvx;
    s.yvel += alpha * dvy;
  }
  s.xpos = x;
  s.ypos = y;
}

bool IntegratingVelocityTrackerStrategy::getEstimator(int64_t id, VelocityTracker::Estimator* out) const {
  out->clear();
  // Ids in pointerIdBits got a state in addMovement, so past this test the lookup can't throw.
  if (!pointerIdBits.contains(id)) return false;
  const State& s = states.at(id);
  out->time = s.updateTime;
  out->degree = s.degree;
  out->confidence = 1;
  out->xCoeff[0] = s.xpos;
  out->xCoeff[1] = s.xvel;
  // Halved because position over time is x + v*t + a*t*t/2, and the coefficients belong to the
  // plain powers of t.
  out->xCoeff[2] = s.xaccel * 0.5f;
  out->yCoeff[0] = s.ypos;
  out->yCoeff[1] = s.yvel;
  out->yCoeff[2] = s.yaccel * 0.5f;
  return true;
}

// ---- legacy

void LegacyVelocityTrackerStrategy::clear() {
  // Works as in the least-squares strategy: the empty entry 0 ends the walk back.
  index = 0;
  movements[0].idBits.clear();
}

void LegacyVelocityTrackerStrategy::clearPointers(const std::set<int64_t>& ids) { removeIds(movements[index], ids); }

void LegacyVelocityTrackerStrategy::addMovement(int64_t eventTime, const PointerIdSet& ids,
                                                const Position* positions) {
  index = (index + 1) % HistorySize;
  copyIn(movements[index], eventTime, ids, positions);
}

bool LegacyVelocityTrackerStrategy::getEstimator(int64_t id, VelocityTracker::Estimator* out) const {
  out->clear();
  const Movement& newest = movements[index];
  if (!newest.idBits.contains(id)) return false;
  uint32_t oldestIndex = index, numTouches = 1;
  // Finds the oldest sample of an unbroken run that reaches back at most 200 ms. The count stops
  // the walk from going round the ring twice.
  while (numTouches < HistorySize) {
    const uint32_t prev = oldestIndex == 0 ? HistorySize - 1 : oldestIndex - 1;
    const Movement& m = movements[prev];
    if (!m.idBits.contains(id) || m.eventTime < newest.eventTime - 200000) break;
    oldestIndex = prev;
    ++numTouches;
  }
  const Movement& oldest = movements[oldestIndex];
  const Position& oldestPos = oldest.positions[oldest.idBits.slotOf(id)];
  float accumVx = 0, accumVy = 0;
  int64_t prevDuration = 0;
  bool used = false;
  for (uint32_t i = (oldestIndex + 1) % HistorySize, n = 1; n < numTouches; i = (i + 1) % HistorySize, ++n) {
    const Movement& m = movements[i];
    const int64_t duration = (m.eventTime - oldest.eventTime) * 1000;
    // Less than 10 ms from the oldest sample is too short a base for a usable speed. It also keeps
    // the divisions below away from zero.
    if (duration < 10000000) continue;
    const Position& p = m.positions[m.idBits.slotOf(id)];
    const float vx = (p.x - oldestPos.x) * 1e9f / static_cast<float>(duration);
    const float vy = (p.y - oldestPos.y) * 1e9f / static_cast<float>(duration);
    // Averages the speeds measured from the oldest sample, weighted by duration. With 100 at 10 ms
    // and then 400 at 20 ms, the result is (400*20 + 100*10) / 30 = 300. The first speed enters
    // alone, as prevDuration is still 0.
    accumVx = (vx * duration + accumVx * prevDuration) / static_cast<float>(duration + prevDuration);
    accumVy = (vy * duration + accumVy * prevDuration) / static_cast<float>(duration + prevDuration);
    prevDuration = duration;
    used = true;
  }
  const Position& newestPos = newest.positions[newest.idBits.slotOf(id)];
  out->time = newest.eventTime;
  out->confidence = 1;
  out->xCoeff[0] = newestPos.x;
  out->yCoeff[0] = newestPos.y;
  // If no sample was far enough from the oldest, the degree stays 0 and getVelocity reports no
  // velocity, though this method still returns true with the position.
  if (used) {
    out->xCoeff[1] = accumVx;
    out->yCoeff[1] = accumVy;
    out->degree = 1;
  }
  return true;
}

}  // namespace _priv
}  // namespace Kestrel
